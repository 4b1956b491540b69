#pragma once

namespace engine {

// Receives the application's lifecycle, in the order a phone would deliver it.
class ApplicationLifecycleDelegate
{
public:
    virtual ~ApplicationLifecycleDelegate() = default;
    virtual void applicationWillResignActive() = 0;
    virtual void applicationDidBecomeActive() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void applicationWillTerminate() = 0;
};

// Turns what happens to the window into lifecycle calls: minimising or hiding resigns active
// and enters the background; restoring enters the foreground and then
// becomes active; quitting resigns and then terminates. Repeats are ignored.
class AppLifecycle
{
public:
    enum class State
    {
        ACTIVE,
        BACKGROUND,
        TERMINATED,
    };

    explicit AppLifecycle(ApplicationLifecycleDelegate* delegate)
        : _delegate(delegate)
    {
    }

    void hidden();
    void restored();
    void quit();

    State state() const { return _state; }

private:
    ApplicationLifecycleDelegate* _delegate;
    State _state = State::ACTIVE;
};

} // namespace engine
