/*
 * Holds the GLSL sources of the built-in programs and a table that pairs each built-in key with
 * its vertex source, fragment source and the attributes to bind. A process-wide cache compiles
 * them through loadProgram, either all at once in loadDefaultShaders or one at a time when first
 * asked for. getProgram first recognises a built-in name by its address and remembers what it
 * found per type. Any other key falls back to findOrCompile, which searches the map and compiles a
 * built-in on demand. The cache holds one reference per stored program and releases each in its
 * destructor; createUntintedQuadProgram builds a program that stays outside the cache.
 */
#include "engine/renderer/ShaderCache.h"

#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"

namespace engine {

namespace {

// The single cache, created by getInstance and cleared by destroyInstance.
ShaderCache* s_sharedShaderCache = nullptr;

// Bit flags in a table entry that choose which attribute locations loadProgram binds before
// linking.
enum AttributeFlags : unsigned
{
    kPosition = 1,
    kColor = 2,
    kTexCoord = 4,
};

// ---- vertex stages ----

// Position through the model-view-projection; colour and texture coordinate pass through.
const char* const kVertPositionTextureColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = u_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// The renderer hands quads over already in world coordinates: only the projection remains.
const char* const kVertPositionTextureColorNoMVP = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = u_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* const kVertPositionColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = u_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const kVertPositionColorNoMVP = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = u_PMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const kVertPositionTexture = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = u_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Quads already in world coordinates drawn with their texels alone (the renderer's untinted
// batches): no colour is carried.
const char* const kVertPositionTextureNoMVP = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = u_PMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Colour and point size come from uniforms, so position is the only attribute; its table entry
// binds kPosition alone.
const char* const kVertPositionUColor = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = u_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// The colour leaves premultiplied, for the disc's edge to blend with (ONE, ONE_MINUS_SRC_ALPHA).
const char* const kVertPositionLengthTextureColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = u_MVPMatrix * a_position;
    v_fragmentColor = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texCoord = a_texCoord;
}
)";

// ---- fragment stages ----

const char* const kFragPositionTextureColor = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(u_Texture0, v_texCoord);
}
)";

// Discards texels whose alpha is at or below u_alpha_value: with 0.5, a texel of alpha 0.5 is
// dropped and one of 0.51 is drawn.
const char* const kFragPositionTextureColorAlphaTest = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
uniform float u_alpha_value;
void main()
{
    vec4 texColor = texture2D(u_Texture0, v_texCoord);
    if (texColor.a <= u_alpha_value)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

const char* const kFragPositionColor = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

const char* const kFragPositionTexture = R"(
precision lowp float;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
void main()
{
    gl_FragColor = texture2D(u_Texture0, v_texCoord);
}
)";

const char* const kFragPositionTextureUColor = R"(
precision lowp float;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
uniform vec4 u_color;
void main()
{
    gl_FragColor = texture2D(u_Texture0, v_texCoord) * u_color;
}
)";

// Alpha-only textures (glyphs): the colour comes from the vertices, the coverage from the texel.
const char* const kFragPositionTextureA8Color = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(u_Texture0, v_texCoord).a);
}
)";

// A hard-edged disc of radius 1 in texture-coordinate space.
const char* const kFragPositionLengthTextureColor = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = v_fragmentColor * step(0.0, 1.0 - length(v_texCoord));
}
)";

// Distance-field glyphs: the edge lies at 0.5, softened over a width of 0.04 on each side.
const char* const kFragLabelDistanceFieldNormal = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
uniform vec4 v_textColor;
void main()
{
    float dist = texture2D(u_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.5 - 0.04, 0.5 + 0.04, dist) * v_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(v_textColor.rgb, alpha);
}
)";

// The colour runs from the effect colour outside the edge to the text colour inside it. mu pushes
// the alpha beyond the edge: at dist 0.36, alpha is 0 but sqrt gives 0.6 and mu is about 0.1;
// below dist 0.25 both are 0.
const char* const kFragLabelDistanceFieldGlow = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
uniform vec4 v_textColor;
uniform vec4 v_effectColor;
void main()
{
    float dist = texture2D(u_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.5 - 0.04, 0.5 + 0.04, dist);
    float mu = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = v_effectColor * (1.0 - alpha) + v_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, mu) * color.a);
}
)";

// A plain alpha-texture label: the text colour tinted by the vertex colour, with coverage from the
// texel's alpha.
const char* const kFragLabelNormal = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
uniform vec4 v_textColor;
void main()
{
    gl_FragColor = v_fragmentColor * vec4(v_textColor.rgb, v_textColor.a * texture2D(u_Texture0, v_texCoord).a);
}
)";

// Outlined glyphs: alpha holds the glyph, red holds the outline around it.
const char* const kFragLabelOutline = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_Texture0;
uniform vec4 v_textColor;
uniform vec4 v_effectColor;
void main()
{
    vec4 texel = texture2D(u_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (outlineAlpha > 0.0) {
        vec4 color = v_textColor * fontAlpha + v_effectColor * (1.0 - fontAlpha);
        gl_FragColor = v_fragmentColor * vec4(color.rgb, max(fontAlpha, outlineAlpha) * color.a);
    } else {
        discard;
    }
}
)";

// One built-in program: the name it is stored under, its two GLSL sources and the AttributeFlags
// to bind.
struct BuiltinProgram
{
    const char* key;
    const char* vertex;
    const char* fragment;
    unsigned attributes;
};

// Indexed by ShaderCache::ShaderType, so entries must stay in the enum's order: keyForType,
// loadDefaultShader and the name lookups all index by type number.
const BuiltinProgram kBuiltins[ShaderCache::kShaderType_MAX] = {
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, kVertPositionTextureColor, kFragPositionTextureColor,
     kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, kVertPositionTextureColorNoMVP,
     kFragPositionTextureColor, kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, kVertPositionTextureColor,
     kFragPositionTextureColorAlphaTest, kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, kVertPositionTextureColorNoMVP,
     kFragPositionTextureColorAlphaTest, kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_POSITION_COLOR, kVertPositionColor, kFragPositionColor, kPosition | kColor},
    {GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, kVertPositionColorNoMVP, kFragPositionColor,
     kPosition | kColor},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE, kVertPositionTexture, kFragPositionTexture, kPosition | kTexCoord},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, kVertPositionTexture, kFragPositionTextureUColor,
     kPosition | kTexCoord},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, kVertPositionTextureColor, kFragPositionTextureA8Color,
     kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_POSITION_U_COLOR, kVertPositionUColor, kFragPositionColor, kPosition},
    {GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, kVertPositionLengthTextureColor,
     kFragPositionLengthTextureColor, kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, kVertPositionTextureColor, kFragLabelDistanceFieldNormal,
     kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, kVertPositionTextureColor, kFragLabelDistanceFieldGlow,
     kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_LABEL_NORMAL, kVertPositionTextureColor, kFragLabelNormal,
     kPosition | kColor | kTexCoord},
    {GLProgram::SHADER_NAME_LABEL_OUTLINE, kVertPositionTextureColor, kFragLabelOutline,
     kPosition | kColor | kTexCoord},
};

// Not part of kBuiltins, so the cache never stores it. It pairs the projection-only texture vertex
// stage with the bare texture fragment stage.
const BuiltinProgram kUntintedQuads = {"untinted quads", kVertPositionTextureNoMVP, kFragPositionTexture,
                                       kPosition | kTexCoord};

// Compiles, binds the attributes, links and looks up the uniforms. False when it does not link.
bool loadProgram(GLProgram* program, const BuiltinProgram& builtin)
{
    // Attribute locations are bound before link because GL applies glBindAttribLocation only at
    // the next link.
    if (!program->initWithByteArrays(builtin.vertex, builtin.fragment))
        return false;
    if (builtin.attributes & kPosition)
        program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_POSITION, GLProgram::VERTEX_ATTRIB_POSITION);
    if (builtin.attributes & kColor)
        program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_COLOR, GLProgram::VERTEX_ATTRIB_COLOR);
    if (builtin.attributes & kTexCoord)
        program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_TEX_COORD, GLProgram::VERTEX_ATTRIB_TEX_COORD);
    if (!program->link()) {
        log("ShaderCache: the built-in program \"%s\" is left out", builtin.key);
        return false;
    }
    // Uniform locations exist only after a successful link, which is why this step comes last.
    program->updateUniforms();
    return true;
}

} // namespace

// On a failed link the program's only reference is released and null is returned; on success the
// caller owns that reference.
GLProgram* ShaderCache::createUntintedQuadProgram()
{
    auto* program = new GLProgram();
    if (loadProgram(program, kUntintedQuads))
        return program;
    program->release();
    return nullptr;
}

ShaderCache* ShaderCache::getInstance()
{
    if (!s_sharedShaderCache)
        s_sharedShaderCache = new ShaderCache();
    return s_sharedShaderCache;
}

// Releasing the singleton's reference and clearing the pointer means the next getInstance creates
// a fresh, empty cache.
void ShaderCache::destroyInstance()
{
    if (s_sharedShaderCache) {
        s_sharedShaderCache->release();
        s_sharedShaderCache = nullptr;
    }
}

ShaderCache::ShaderCache() = default;

ShaderCache::~ShaderCache()
{
    // One release per entry, matching the single reference each stored program holds.
    for (auto& entry : _programs)
        entry.second->release();
}

// Out-of-range types, such as -1 or kShaderType_MAX, give null instead of reading past the table.
const char* ShaderCache::keyForType(int type)
{
    return type >= 0 && type < kShaderType_MAX ? kBuiltins[type].key : nullptr;
}

void ShaderCache::loadDefaultShaders()
{
    for (int type = 0; type < kShaderType_MAX; ++type) {
        // The map's transparent comparator lets the key be looked up as a string_view without
        // building a string.
        if (_programs.count(std::string_view(kBuiltins[type].key)))
            continue;
        auto* program = new GLProgram();
        // addProgram takes its own reference and the release below drops the one from new, leaving
        // the cache's reference. After a failed link the release drops the only reference.
        if (loadDefaultShader(program, type))
            addProgram(program, kBuiltins[type].key);
        program->release();
    }
}

bool ShaderCache::loadDefaultShader(GLProgram* program, int type)
{
    return loadProgram(program, kBuiltins[type]);
}

GLProgram* ShaderCache::getProgram(std::string_view key) const
{
    // Nodes ask by the built-in names themselves, several times a frame each: the name's own
    // address finds what is stored under it without walking the map. A key keeps the program
    // first stored under it for as long as the cache lives, so what was found stays right.
    int named = -1;
    // The address check is cheap; the text comparison must also match, so a shorter view that
    // starts at the same address, such as a prefix of the name, is not taken for the built-in.
    for (int type = 0; type < kShaderType_MAX && named < 0; ++type) {
        if (key.data() == kBuiltins[type].key && key == kBuiltins[type].key)
            named = type;
    }
    // The remembered pointer stays valid because a key keeps its first program for the cache's
    // lifetime and entries are released only in the destructor.
    if (named >= 0 && _byBuiltinName[named])
        return _byBuiltinName[named];
    // The same text held at another address misses the fast path but still finds the entry, or
    // compiles it, through the map.
    GLProgram* program = findOrCompile(key);
    // A null result is stored as null, so a built-in that failed to link is tried again on the
    // next request.
    if (named >= 0)
        _byBuiltinName[named] = program;
    return program;
}

GLProgram* ShaderCache::findOrCompile(std::string_view key) const
{
    // find takes the string_view directly through the transparent comparator.
    auto found = _programs.find(key);
    if (found != _programs.end())
        return found->second;
    // A built-in program is compiled the first time it is asked for: a screen needs a few of
    // them, and each costs the driver's compiler time and memory.
    for (int type = 0; type < kShaderType_MAX; ++type) {
        // Only a key equal to a built-in name is compiled here; any other text falls through to
        // null.
        if (key != kBuiltins[type].key)
            continue;
        auto* program = new GLProgram();
        GLProgram* loaded = nullptr;
        if (loadProgram(program, kBuiltins[type])) {
            // No retain here: the reference from new becomes the one the cache holds.
            _programs.emplace(std::string(key), program);
            loaded = program; // the cache's reference
        } else {
            // A program that does not link is not stored, so a later request compiles it again.
            program->release();
        }
        return loaded;
    }
    return nullptr;
}

size_t ShaderCache::programCount() const
{
    return _programs.size();
}

void ShaderCache::addProgram(GLProgram* program, const std::string& key)
{
    // Null and duplicate keys are ignored; the caller keeps its own reference either way.
    if (!program || _programs.count(key))
        return;
    // The cache takes its own reference, so the caller may release its reference right after
    // adding.
    program->retain();
    _programs.emplace(key, program);
}

} // namespace engine
