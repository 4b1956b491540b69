#pragma once

#include <GLES2/gl2.h>

#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {

// Build facts and the GPU's capabilities, as typed flags for quick checks and as values under
// "engine." and "gl." keys. Keys that were never recorded answer with the caller's default.
// Main thread only: the GPU query needs the GL context.
class Configuration : public Ref
{
public:
    static Configuration* getInstance();
    static void destroyInstance();

    // Queries the current GL context; every call queries again and overwrites.
    void gatherGPUInfo();

    // From the next gatherGPUInfo on, `extensions` stands in for the extension string that GL
    // reports (null: an implementation that reports none), so that both the supported and the
    // unsupported path of every capability can be exercised on any GPU.
    void overrideGLExtensions(const char* extensions);
    void clearGLExtensionsOverride();

    // Plain substring search of the whole extension string; false when there is none.
    bool checkForGLExtension(const std::string& searchName) const;

    int getMaxTextureSize() const { return _maxTextureSize; }
    int getMaxTextureUnits() const { return _maxTextureUnits; }
    int getMaxSamplesAllowed() const { return _maxSamplesAllowed; }
    bool supportsNPOT() const { return _supportsNPOT; }
    bool supportsPVRTC() const { return _supportsPVRTC; }
    // ETC1 always takes the software decoder, whatever the GPU offers.
    bool supportsETC() const { return false; }
    bool supportsS3TC() const { return _supportsS3TC; }
    bool supportsATITC() const { return _supportsATITC; }
    bool supportsBGRA8888() const { return _supportsBGRA8888; }
    bool supportsDiscardFramebuffer() const { return _supportsDiscardFramebuffer; }
    bool supportsShareableVAO() const { return _supportsShareableVAO; }

    Value getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
    void setValue(const std::string& key, const Value& value);

    // The values map in the format of Value::getDescription.
    std::string getInfo() const;

private:
    Configuration();

    GLint _maxTextureSize = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsShareableVAO = false;
    GLint _maxSamplesAllowed = 0;
    GLint _maxTextureUnits = 0;
    // A copy: GL's own pointer is only valid while its context lives.
    std::string _glExtensions;
    bool _hasGLExtensions = false;
    bool _extensionsOverridden = false;
    bool _overrideHasExtensions = false;
    std::string _extensionsOverride;
    ValueMap _valueDict;
};

} // namespace engine
