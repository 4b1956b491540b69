#pragma once

#include <functional>
#include <string>
#include <vector>

// The achievements of "AchievementCfg.plist" and whether each is earned, kept in the
// user-default store under id + "achievement" (true while locked). One instance, made on first
// use.
class AchievementMgr
{
public:
    struct AchmtInfo
    {
        std::string id;
        std::string mode;
        std::string name_cn;
        std::string name_en;
        std::string description_cn;
        std::string description_en;
        std::string res_name;
        bool locked = true;
        int condition = 0;
    };

    static AchievementMgr* getInstance();
    // Drops the instance (tests; the next getInstance reads the list again).
    static void destroyInstance();

    // Grants at most one achievement: scanning from the last entry, the first of this mode
    // whose condition the whole seconds meet and which is still locked. Returns whether one was
    // granted; the granted entry is then announced through `onGranted`.
    bool check(const char* modeId, int seconds);
    // Asks for the board (the title menu's achievements item), through `onShowBoard`.
    void showBoard();

    const std::vector<AchmtInfo>& getAchievements() const { return achievements; }

    // Where grants and requests for the board are announced. The manager shows nothing itself:
    // every new instance starts with the announcements the screens set at start-up
    // (`setDefaultAnnouncements`, which also sets the current instance's); tests that only look
    // at what was granted or opened replace them.
    std::function<void(const AchmtInfo&)> onGranted;
    std::function<void()> onShowBoard;
    static void setDefaultAnnouncements(std::function<void(const AchmtInfo&)> granted,
                                        std::function<void()> showBoard);

    std::vector<AchmtInfo> achievements;
    std::string boardTitle;
    std::string detailTitle;

private:
    AchievementMgr();
};
