#include "services/WeiXinHandle.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/UserDefault.h"

const char* const WeiXinHandle::kActivityPostToFacebook = "com.apple.UIKit.activity.PostToFacebook";

namespace {

std::mutex s_mutex;
std::function<int()> s_pendingReward;
std::function<bool()> s_isChinese;
std::vector<WeiXinHandle::SharedItems> s_shared;
bool s_sheetShown = false;
bool s_chatAppInstalled = false;
std::string s_registeredAppId;

bool pictureReadable(const char* path)
{
    // Null, empty, missing and zero-length files all count as unreadable; peek reaching end of
    // file catches the last.
    if (!path || !*path)
        return false;
    std::ifstream file(path, std::ios::binary);
    return file.good() && file.peek() != std::ifstream::traits_type::eof();
}

std::string text(const char* value)
{
    return value ? value : "";
}

void grantShareReward()
{
    engine::UserDefault::getInstance()->setBoolForKey("IS_SHARED", true);
    engine::UserDefault::getInstance()->flush();
    engine::__NotificationCenter::getInstance()->postNotification("GETHERO_CALLBACK_NOTIFICATION", nullptr);
}

bool shareRewardPending()
{
    // The callback is copied under the lock and called outside it, since calling it while holding
    // the non-recursive s_mutex would deadlock should it call back into this class.
    std::function<int()> pending;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        pending = s_pendingReward;
    }
    return pending && pending() == 2;
}

} // namespace

void WeiXinHandle::setRewardSource(std::function<int()> pendingReward, std::function<bool()> isChinese)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_pendingReward = std::move(pendingReward);
    s_isChinese = std::move(isChinese);
}

void WeiXinHandle::share(const char* textValue, const char* imagePath, const char* url)
{
    SharedItems items;
    items.via = "sheet";
    items.text = text(textValue);
    // A picture that cannot be read is no picture: the sheet still opens with the rest.
    items.imagePath = pictureReadable(imagePath) ? imagePath : "";
    items.url = text(url);
    std::lock_guard<std::mutex> lock(s_mutex);
    // The sheet offers the chat app's entries only when the app is installed and a well-formed id
    // was registered.
    items.chatEntries = s_chatAppInstalled && !s_registeredAppId.empty();
    items.excluded = {"assignToContact", "print", "mail"};
    s_shared.push_back(items);
    s_sheetShown = true;
}

void WeiXinHandle::shareToWeiXin(const char* textValue, const char* imagePath, const char* url)
{
    SharedItems items;
    items.via = "timeline";
    items.text = text(textValue);
    items.imagePath = pictureReadable(imagePath) ? imagePath : "";
    items.url = text(url);
    std::lock_guard<std::mutex> lock(s_mutex);
    // The timeline leaves s_sheetShown untouched, so a later shareCompleted grants nothing for it.
    s_shared.push_back(items);
}

void WeiXinHandle::shareCompleted(const std::string& activityType, bool completed)
{
    engine::log("share: %s %s", activityType.c_str(), completed ? "completed" : "not completed");
    bool chinese = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // Only a shown sheet can finish; a stray report grants nothing.
        if (!s_sheetShown)
            return;
        // Cleared before anything else, so a cancelled share also ends the sheet and a second
        // report for it grants nothing.
        s_sheetShown = false;
        // An unset language callback counts as not Chinese.
        chinese = s_isChinese && s_isChinese();
    }
    if (completed && activityType == kActivityPostToFacebook && !chinese && shareRewardPending())
        grantShareReward();
}

bool WeiXinHandle::registerApp(const std::string& appId)
{
    // For example "ab0123456789abcdef" passes: 18 characters, two letters, then hexadecimal
    // digits; a rejected id also clears any earlier registration.
    bool wellFormed = appId.size() == 18 && std::isalpha(static_cast<unsigned char>(appId[0])) &&
                      std::isalpha(static_cast<unsigned char>(appId[1]));
    for (size_t i = 2; wellFormed && i < appId.size(); ++i)
        wellFormed = std::isxdigit(static_cast<unsigned char>(appId[i])) != 0;
    std::lock_guard<std::mutex> lock(s_mutex);
    s_registeredAppId = wellFormed ? appId : "";
    return wellFormed;
}

bool WeiXinHandle::isChatAppInstalled()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_chatAppInstalled;
}

void WeiXinHandle::setChatAppInstalled(bool installed)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_chatAppInstalled = installed;
}

bool WeiXinHandle::handleOpenURL(const std::string& url)
{
    // The chat app returns as "<app id>://platformId=wechat&ret=<code>" after a send.
    std::string appId;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        appId = s_registeredAppId;
    }
    if (appId.empty() || url.compare(0, appId.size() + 3, appId + "://") != 0)
        return false;
    const size_t at = url.find("ret=");
    if (at == std::string::npos)
        return true; // ours, but not the answer to a send
    const char* start = url.c_str() + at + 4;
    char* end = nullptr;
    // "ret=0" gives 0, a success; "ret=-2" gives -2; "ret=x" leaves end at start, giving -1. Only
    // leading digits are read, so "ret=0abc" is also 0.
    const long code = std::strtol(start, &end, 10);
    // A code that is not a number is not a success.
    onResp(true, end == start ? -1 : static_cast<int>(code));
    return true;
}

void WeiXinHandle::onResp(bool isSendMessageResponse, int errorCode)
{
    if (isSendMessageResponse && errorCode == 0 && shareRewardPending())
        grantShareReward();
}

std::vector<WeiXinHandle::SharedItems> WeiXinHandle::shared()
{
    // Returns a copy, so the caller reads it without holding the lock.
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_shared;
}

bool WeiXinHandle::isSheetShown()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_sheetShown;
}

void WeiXinHandle::reset()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_shared.clear();
    s_sheetShown = false;
    s_chatAppInstalled = false;
    s_registeredAppId.clear();
    // With the callbacks dropped, nothing is pending until setRewardSource is called again.
    s_pendingReward = nullptr;
    s_isChinese = nullptr;
}
