#pragma once

#include <string>

#include "engine/platform/ApplicationProtocol.h"

namespace engine {

// The application singleton: the game's subclass is constructed once, before main, and
// registers itself here.
class Application : public ApplicationProtocol
{
public:
    Application();
    ~Application() override;

    static Application* getInstance();

    // Runs the game's start-up and, when it succeeds and a GL view is ready, starts the
    // display link. Returns 0 on success; a failed launch returns 1 after saying why.
    int run();

    void setAnimationInterval(double interval) override;
    LanguageType getCurrentLanguage() override;
    // Two lower-case letters, or "en" when the preferred language has no two-letter code.
    // The buffer is overwritten by the next call.
    const char* getCurrentLanguageCode() override;
    Platform getTargetPlatform() override;
    void applicationScreenSizeChanged(int newWidth, int newHeight) override;

    // Opens an http or https link in the browser; false for any other link or when no
    // browser could be started.
    bool openURL(const std::string& url);
};

} // namespace engine
