/*
 * Keeps the schedule in one process-wide list behind a mutex; scheduled() returns a copy, so
 * callers read it without holding the lock.
 */
#include "services/LocalNotifications.h"

namespace {
std::mutex s_mutex;
std::vector<LocalNotifications::Notification> s_scheduled;
} // namespace

void LocalNotifications::cancelAll()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_scheduled.clear();
}

void LocalNotifications::schedule(const Notification& notification)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_scheduled.push_back(notification);
}

std::vector<LocalNotifications::Notification> LocalNotifications::scheduled()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_scheduled;
}
