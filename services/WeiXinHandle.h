#pragma once

#include <functional>
#include <string>
#include <vector>

// Sharing a text, a picture file and a link: through the share sheet (with the chat app's two
// entries when it can take them) or straight to the chat app's timeline. On this desktop build
// the sheet and the chat app are stand-ins that keep what would have been shared; a finished
// or cancelled share is reported back through shareCompleted / onResp.
class WeiXinHandle
{
public:
    struct SharedItems
    {
        std::string via;        // "sheet" or "timeline"
        std::string text;
        std::string imagePath;  // empty when the picture file could not be read
        std::string url;
        bool chatEntries = false;             // the sheet offered the chat app's entries
        std::vector<std::string> excluded;    // platform entries left out of the sheet
    };

    // The share sheet's Facebook entry, the only one that grants the share reward here.
    static const char* const kActivityPostToFacebook;

    // What the reward rule reads from the game: the pending reward kind (2: sharing) and the
    // device language. Set by the app; unset, nothing is pending.
    static void setRewardSource(std::function<int()> pendingReward, std::function<bool()> isChinese);

    static void share(const char* text, const char* imagePath, const char* url);
    static void shareToWeiXin(const char* text, const char* imagePath, const char* url);

    // The sheet finished with this entry; `completed` false when the player cancelled.
    static void shareCompleted(const std::string& activityType, bool completed);

    // The chat-app client: registration under the app's id (two letters and 16 hexadecimal
    // digits), the links it hands back, and its response to a send (code 0: success).
    static bool registerApp(const std::string& appId);
    static bool isChatAppInstalled();
    static void setChatAppInstalled(bool installed);
    static bool handleOpenURL(const std::string& url);
    static void onResp(bool isSendMessageResponse, int errorCode);

    // The stand-in's record.
    static std::vector<SharedItems> shared();
    static bool isSheetShown();
    static void reset();
};
