#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/TextureProtocol.h"
#include "engine/base/Geometry.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"

namespace engine {

class Texture2D;

// One particle's state. Both modes' values are kept; only the system's mode reads them.
struct Particle
{
    Point pos;
    Point startPos;

    Color4F color;
    Color4F deltaColor; // per second

    float size = 0.0f;
    float deltaSize = 0.0f; // per second

    float rotation = 0.0f;      // degrees
    float deltaRotation = 0.0f; // degrees per second

    float timeToLive = 0.0f; // seconds

    // Gravity mode.
    struct
    {
        Point dir;
        float radialAccel;
        float tangentialAccel;
    } modeA;

    // Radius mode.
    struct
    {
        float angle;            // radians
        float degreesPerSecond; // in radians per second
        float radius;
        float deltaRadius; // per second
    } modeB;
};

// Emits short-lived particles at a rate, moves each one by gravity or around the emission
// centre, and blends its colour, size and spin from start to end over its life. Drawing is
// left to the subclass; this class only keeps the records. Configured in code or from a
// particle property list.
class ParticleSystem : public Node, public TextureProtocol
{
public:
    enum class Mode
    {
        GRAVITY = 0,
        RADIUS = 1,
    };

    // Where emitted particles live: in the world (they stay behind when the system moves), in
    // the parent (they follow the system's parent but not the system) or in the system itself.
    enum class PositionType
    {
        FREE = 0,
        RELATIVE = 1,
        GROUPED = 2,
    };

    static constexpr float DURATION_INFINITY = -1.0f;
    static constexpr float START_SIZE_EQUAL_TO_END_SIZE = -1.0f;
    static constexpr float START_RADIUS_EQUAL_TO_END_RADIUS = -1.0f;

    // The most particles one system holds: quad indices are 16 bits wide, four per particle.
    static constexpr int MAX_TOTAL_PARTICLES = 65536 / 4;

    ~ParticleSystem() override;

    // ---- loading ----
    virtual bool initWithFile(const std::string& plistFile);
    virtual bool initWithDictionary(const ValueMap& dictionary);
    // `dirname` is where a texture file named by the list is looked for ("" or ending in "/").
    virtual bool initWithDictionary(const ValueMap& dictionary, const std::string& dirname);

    // ---- emission ----
    bool addParticle();
    void initParticle(Particle* particle);
    // Stops emitting; live particles play out.
    void stopSystem();
    // Emits again from the start; live particles die in the next update.
    void resetSystem();
    bool isFull() const { return _particleCount == _totalParticles; }

    virtual void updateQuadWithParticle(Particle* particle, const Point& newPosition) {}
    virtual void postStep() {}
    virtual void updateWithNoTime() { update(0.0f); }

    virtual bool isAutoRemoveOnFinish() const { return _isAutoRemoveOnFinish; }
    virtual void setAutoRemoveOnFinish(bool autoRemoveOnFinish) { _isAutoRemoveOnFinish = autoRemoveOnFinish; }

    // ---- gravity mode ----
    virtual const Point& getGravity() const { return _modeA.gravity; }
    virtual void setGravity(const Point& gravity) { _modeA.gravity = gravity; }
    virtual float getSpeed() const { return _modeA.speed; }
    virtual void setSpeed(float speed) { _modeA.speed = speed; }
    virtual float getSpeedVar() const { return _modeA.speedVar; }
    virtual void setSpeedVar(float speedVar) { _modeA.speedVar = speedVar; }
    virtual float getTangentialAccel() const { return _modeA.tangentialAccel; }
    virtual void setTangentialAccel(float t) { _modeA.tangentialAccel = t; }
    virtual float getTangentialAccelVar() const { return _modeA.tangentialAccelVar; }
    virtual void setTangentialAccelVar(float t) { _modeA.tangentialAccelVar = t; }
    virtual float getRadialAccel() const { return _modeA.radialAccel; }
    virtual void setRadialAccel(float t) { _modeA.radialAccel = t; }
    virtual float getRadialAccelVar() const { return _modeA.radialAccelVar; }
    virtual void setRadialAccelVar(float t) { _modeA.radialAccelVar = t; }
    virtual bool getRotationIsDir() const { return _modeA.rotationIsDir; }
    virtual void setRotationIsDir(bool t) { _modeA.rotationIsDir = t; }

    // ---- radius mode ----
    virtual float getStartRadius() const { return _modeB.startRadius; }
    virtual void setStartRadius(float startRadius) { _modeB.startRadius = startRadius; }
    virtual float getStartRadiusVar() const { return _modeB.startRadiusVar; }
    virtual void setStartRadiusVar(float v) { _modeB.startRadiusVar = v; }
    virtual float getEndRadius() const { return _modeB.endRadius; }
    virtual void setEndRadius(float endRadius) { _modeB.endRadius = endRadius; }
    virtual float getEndRadiusVar() const { return _modeB.endRadiusVar; }
    virtual void setEndRadiusVar(float v) { _modeB.endRadiusVar = v; }
    virtual float getRotatePerSecond() const { return _modeB.rotatePerSecond; }
    virtual void setRotatePerSecond(float degrees) { _modeB.rotatePerSecond = degrees; }
    virtual float getRotatePerSecondVar() const { return _modeB.rotatePerSecondVar; }
    virtual void setRotatePerSecondVar(float degrees) { _modeB.rotatePerSecondVar = degrees; }

    virtual bool isActive() const { return _isActive; }
    virtual bool isBlendAdditive() const;
    virtual void setBlendAdditive(bool value);

    virtual int getTotalParticles() const { return _totalParticles; }
    virtual void setTotalParticles(int totalParticles);

    // ---- TextureProtocol ----
    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    virtual bool initWithTotalParticles(int numberOfParticles);
    // Picks the blend function and the colour premultiplication that suit the texture.
    virtual void updateBlendFunc();

    // ---- Node ----
    void setScale(float s) override;
    void setScale(float scaleX, float scaleY) override;
    void setScaleX(float newScaleX) override;
    void setScaleY(float newScaleY) override;
    void setRotation(float newRotation) override;
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void setOpacityModifyRGB(bool opacityModifyRGB) override { _opacityModifyRGB = opacityModifyRGB; }
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
    bool init() override { return initWithTotalParticles(150); }

    // ---- plain accessors ----
    int getParticleCount() const { return _particleCount; }
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    float getElapsed() const { return _elapsed; }
    const Point& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Point& pos) { _sourcePosition = pos; }
    const Point& getPosVar() const { return _posVar; }
    void setPosVar(const Point& pos) { _posVar = pos; }
    float getLife() const { return _life; }
    void setLife(float life) { _life = life; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float lifeVar) { _lifeVar = lifeVar; }
    float getAngle() const { return _angle; }
    void setAngle(float angle) { _angle = angle; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float angleVar) { _angleVar = angleVar; }
    Mode getEmitterMode() const { return _emitterMode; }
    void setEmitterMode(Mode mode) { _emitterMode = mode; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float startSize) { _startSize = startSize; }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float sizeVar) { _startSizeVar = sizeVar; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float endSize) { _endSize = endSize; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float sizeVar) { _endSizeVar = sizeVar; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& color) { _startColor = color; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& color) { _startColorVar = color; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& color) { _endColor = color; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& color) { _endColorVar = color; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float spin) { _startSpin = spin; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float pinVar) { _startSpinVar = pinVar; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float endSpin) { _endSpin = endSpin; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float endSpinVar) { _endSpinVar = endSpinVar; }
    float getEmissionRate() const { return _emissionRate; }
    void setEmissionRate(float rate) { _emissionRate = rate; }
    PositionType getPositionType() const { return _positionType; }
    void setPositionType(PositionType type) { _positionType = type; }
    int getYCoordFlipped() const { return _yCoordFlipped; }
    const std::string& getPlistFile() const { return _plistFile; }
    const std::string& getConfigName() const { return _configName; }
    // The live particles, packed at the front.
    const Particle* getParticles() const { return _particles; }
    int getParticleIndex() const { return _particleIdx; }

protected:
    ParticleSystem();

    // Replaces the particle array with `count` zero-filled records; false (array unchanged)
    // when the memory cannot be had.
    bool allocateParticles(int count);

    bool _isBlendAdditive = false;
    bool _isAutoRemoveOnFinish = false;
    std::string _plistFile;
    float _elapsed = 0.0f;

    struct
    {
        Point gravity;
        float speed = 0.0f;
        float speedVar = 0.0f;
        float tangentialAccel = 0.0f;
        float tangentialAccelVar = 0.0f;
        float radialAccel = 0.0f;
        float radialAccelVar = 0.0f;
        bool rotationIsDir = false;
    } _modeA;

    struct
    {
        float startRadius = 0.0f;
        float startRadiusVar = 0.0f;
        float endRadius = 0.0f;
        float endRadiusVar = 0.0f;
        float rotatePerSecond = 0.0f;
        float rotatePerSecondVar = 0.0f;
    } _modeB;

    Particle* _particles = nullptr; // calloc'ed, _allocatedParticles records
    std::string _configName;
    float _emitCounter = 0.0f;
    int _particleIdx = 0;
    bool _transformSystemDirty = false;
    int _allocatedParticles = 0;
    bool _isActive = true;
    int _particleCount = 0;
    float _duration = 0.0f;
    Point _sourcePosition;
    Point _posVar;
    float _life = 0.0f;
    float _lifeVar = 0.0f;
    float _angle = 0.0f;
    float _angleVar = 0.0f;
    Mode _emitterMode = Mode::GRAVITY;
    float _startSize = 0.0f;
    float _startSizeVar = 0.0f;
    float _endSize = 0.0f;
    float _endSizeVar = 0.0f;
    Color4F _startColor;
    Color4F _startColorVar;
    Color4F _endColor;
    Color4F _endColorVar;
    float _startSpin = 0.0f;
    float _startSpinVar = 0.0f;
    float _endSpin = 0.0f;
    float _endSpinVar = 0.0f;
    float _emissionRate = 0.0f;
    int _totalParticles = 0;
    Texture2D* _texture = nullptr; // retained
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    bool _opacityModifyRGB = false;
    int _yCoordFlipped = 0;
    PositionType _positionType = PositionType::FREE;

private:
    // The embedded image of a particle list as a texture; false when it cannot be decoded.
    bool loadEmbeddedTexture(const std::string& base64Text);
};

} // namespace engine
