#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/base/Ref.h"

namespace engine {

class GLProgram;

// The built-in GL programs, each compiled the first time it is asked for and handed out by
// key. Holds one reference per program. Main thread only.
class ShaderCache : public Ref
{
public:
    // The built-in programs in creation order; the value is the program's type number.
    enum ShaderType
    {
        kShaderType_PositionTextureColor = 0,
        kShaderType_PositionTextureColor_noMVP,
        kShaderType_PositionTextureColorAlphaTest,
        kShaderType_PositionTextureColorAlphaTestNoMV,
        kShaderType_PositionColor,
        kShaderType_PositionColor_noMVP,
        kShaderType_PositionTexture,
        kShaderType_PositionTexture_uColor,
        kShaderType_PositionTextureA8Color,
        kShaderType_Position_uColor,
        kShaderType_PositionLengthTexureColor,
        kShaderType_LabelDistanceFieldNormal,
        kShaderType_LabelDistanceFieldGlow,
        kShaderType_LabelNormal,
        kShaderType_LabelOutline,
        kShaderType_MAX,
    };

    // Creates the cache on first use; asking it for a program needs a current GL context.
    static ShaderCache* getInstance();
    static void destroyInstance();

    ShaderCache();
    ~ShaderCache() override;

    // Compiles every built-in program not compiled yet.
    void loadDefaultShaders();
    // Null for a key that holds no program and names no built-in one (or one that does not
    // link). Asked for every node drawn in a frame: the lookup of a program made builds no string.
    GLProgram* getProgram(std::string_view key) const;
    // The programs held: those compiled so far and those added.
    size_t programCount() const;
    // Keeps the first program stored under a key.
    void addProgram(GLProgram* program, const std::string& key);

    // The key of a built-in type, or null past the last type.
    static const char* keyForType(int type);
    // A program outside the cache for quads already in world coordinates that are drawn with
    // their texels alone: what the standard batched-quad program draws for opaque white
    // quads. The caller holds the one reference; null when it does not link.
    static GLProgram* createUntintedQuadProgram();

private:
    // Compiles, binds the type's attributes, links and looks up the uniforms. False when the
    // program does not link; it is then not stored.
    bool loadDefaultShader(GLProgram* program, int type);
    // The map's entry for the key, compiling a built-in one on first use.
    GLProgram* findOrCompile(std::string_view key) const;

    // Filled as programs are asked for, so lookups may add to it.
    mutable std::map<std::string, GLProgram*, std::less<>> _programs;
    // What is stored under each built-in key, once asked for by the key's own name.
    mutable GLProgram* _byBuiltinName[kShaderType_MAX] = {};
};

} // namespace engine
