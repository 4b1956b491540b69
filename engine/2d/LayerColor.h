#pragma once

#include <string>

#include "engine/2d/BlendProtocol.h"
#include "engine/2d/Layer.h"
#include "engine/base/Types.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

// A layer that is one solid, optionally translucent rectangle of its content size.
class LayerColor : public Layer, public BlendProtocol
{
public:
    // Transparent black over the window.
    static LayerColor* create();
    // `color` over the window.
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    ~LayerColor() override;
    std::string getDescription() const override;
    // The rectangle grows from the lower-left corner.
    void setContentSize(const Size& size) override;
    bool init() override;
    // Refreshes the corner colours from the displayed colour and opacity.
    void updateColor() override;
    // Queues the rectangle, already in eye space, to be drawn in its place.
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;

    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }

    bool initWithColor(const Color4B& color);
    bool initWithColor(const Color4B& color, float width, float height);

    // Corners in the order lower-left, lower-right, upper-left, upper-right (a triangle strip).
    const Point* getSquareVertices() const { return _squareVertices; }
    const Color4F* getSquareColors() const { return _squareColors; }

    // Whether the layer, while it covers the whole design area, also covers the bars beside a
    // letterboxed design: a popup's dimming darkens the whole window, not a column of it.
    void setCoversWindow(bool coversWindow) { _coversWindow = coversWindow; }
    bool isCoversWindow() const { return _coversWindow; }

protected:
    LayerColor();

    // Runs at render time.
    void onDraw(Renderer* renderer, const Mat4& transform, bool transformUpdated);

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    Point _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    Vertex3F _noMVPVertices[4];
    bool _coversWindow = false;
};

} // namespace engine
