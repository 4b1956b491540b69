#pragma once

namespace engine {

// Language of the device's first preferred language; codes outside the table read as ENGLISH.
enum class LanguageType
{
    ENGLISH = 0,
    CHINESE,
    FRENCH,
    ITALIAN,
    GERMAN,
    SPANISH,
    DUTCH,
    RUSSIAN,
    KOREAN,
    JAPANESE,
    HUNGARIAN,
    PORTUGUESE,
    ARABIC,
    NORWEGIAN,
    POLISH,
};

// The engine's view of the running application: start-up, background and foreground work,
// and the few facts about the device that the game asks for.
class ApplicationProtocol
{
public:
    enum class Platform
    {
        OS_IPHONE = 4,
        OS_IPAD = 5,
    };

    virtual ~ApplicationProtocol() = default;

    // The game's start-up; false stops the launch.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    virtual void setAnimationInterval(double interval) = 0;
    virtual LanguageType getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual Platform getTargetPlatform() = 0;
    virtual void applicationScreenSizeChanged(int newWidth, int newHeight) = 0;
};

} // namespace engine
