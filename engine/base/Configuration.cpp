#include "engine/base/Configuration.h"

#include "engine/base/GLCalls.h"
#include "engine/base/Types.h"

namespace engine {

namespace {

Configuration* s_sharedConfiguration = nullptr;

// The Apple name of GL_MAX_SAMPLES; GLES2 headers only know it through extensions.
constexpr GLenum kMaxSamples = 0x8D57;
// GL keeps at most one error flag per kind.
constexpr int kMaxPendingErrors = 8;

std::string glText(GLenum name)
{
    const GLubyte* text = gles::GetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

} // namespace

Configuration* Configuration::getInstance()
{
    if (!s_sharedConfiguration)
        s_sharedConfiguration = new Configuration();
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    if (s_sharedConfiguration) {
        s_sharedConfiguration->release();
        s_sharedConfiguration = nullptr;
    }
}

Configuration::Configuration()
{
    _valueDict["engine.version"] = Value(engineVersion());
    _valueDict["engine.compiled_with_profiler"] = Value(false);
    _valueDict["engine.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["engine.build_type"] = Value("RELEASE");
}

void Configuration::overrideGLExtensions(const char* extensions)
{
    _extensionsOverridden = true;
    _overrideHasExtensions = extensions != nullptr;
    _extensionsOverride = extensions ? extensions : "";
}

void Configuration::clearGLExtensionsOverride()
{
    _extensionsOverridden = false;
    _overrideHasExtensions = false;
    _extensionsOverride.clear();
}

bool Configuration::checkForGLExtension(const std::string& searchName) const
{
    return _hasGLExtensions && _glExtensions.find(searchName) != std::string::npos;
}

void Configuration::gatherGPUInfo()
{
    _valueDict["gl.vendor"] = Value(glText(GL_VENDOR));
    _valueDict["gl.renderer"] = Value(glText(GL_RENDERER));
    _valueDict["gl.version"] = Value(glText(GL_VERSION));

    if (_extensionsOverridden) {
        _hasGLExtensions = _overrideHasExtensions;
        _glExtensions = _extensionsOverride;
    } else {
        const GLubyte* extensions = gles::GetString(GL_EXTENSIONS);
        _hasGLExtensions = extensions != nullptr;
        _glExtensions = extensions ? reinterpret_cast<const char*>(extensions) : "";
    }

    _maxTextureSize = 0;
    gles::GetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    _valueDict["gl.max_texture_size"] = Value(static_cast<int>(_maxTextureSize));

    _maxTextureUnits = 0;
    gles::GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    _valueDict["gl.max_texture_units"] = Value(static_cast<int>(_maxTextureUnits));

    // Without a multisample extension the query is an invalid enum: no multisampling then,
    // and the error must not be left behind for the next GL caller to find.
    // Errors left by earlier calls are cleared first, so the check below sees this query's
    // own (bounded: a lost context may report its error every time).
    for (int i = 0; i < kMaxPendingErrors && gles::GetError() != GL_NO_ERROR; ++i) {
    }
    _maxSamplesAllowed = 0;
    gles::GetIntegerv(kMaxSamples, &_maxSamplesAllowed);
    if (gles::GetError() != GL_NO_ERROR)
        _maxSamplesAllowed = 0;
    _valueDict["gl.max_samples_allowed"] = Value(static_cast<int>(_maxSamplesAllowed));

    // Each capability is a plain substring search of the whole extension string.
    const struct
    {
        bool* flag;
        const char* key;
        const char* extension;
    } capabilities[] = {
        {&_supportsETC1, "gl.supports_ETC1", "GL_OES_compressed_ETC1_RGB8_texture"},
        {&_supportsS3TC, "gl.supports_S3TC", "GL_EXT_texture_compression_s3tc"},
        {&_supportsATITC, "gl.supports_ATITC", "GL_AMD_compressed_ATC_texture"},
        {&_supportsPVRTC, "gl.supports_PVRTC", "GL_IMG_texture_compression_pvrtc"},
        {&_supportsNPOT, "gl.supports_NPOT", nullptr}, // always, on this platform
        {&_supportsBGRA8888, "gl.supports_BGRA8888", "GL_IMG_texture_format_BGRA888"},
        {&_supportsDiscardFramebuffer, "gl.supports_discard_framebuffer", "GL_EXT_discard_framebuffer"},
        // Any vendor's extension of this name.
        {&_supportsShareableVAO, "gl.supports_vertex_array_object", "vertex_array_object"},
    };
    for (const auto& c : capabilities) {
        *c.flag = c.extension ? checkForGLExtension(c.extension) : true;
        _valueDict[c.key] = Value(*c.flag);
    }
}

Value Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto it = _valueDict.find(key);
    return it != _valueDict.end() ? it->second : defaultValue;
}

void Configuration::setValue(const std::string& key, const Value& value)
{
    _valueDict[key] = value;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}

} // namespace engine
