#pragma once

#include <mutex>
#include <string>
#include <vector>

// The stand-in for the system's local notifications: it keeps what is scheduled (nothing is
// ever shown on this desktop build), so the schedule can be read back.
class LocalNotifications
{
public:
    struct Notification
    {
        long long fireTime; // seconds since 1970
        std::string body;
        std::string sound;
    };

    static void cancelAll();
    static void schedule(const Notification& notification);
    static std::vector<Notification> scheduled();
};
