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
    // granted; the granted entry is then shown.
    bool check(const char* modeId, int seconds);
    // The board over the running scene (the title menu's achievements item).
    void showBoard();

    const std::vector<AchmtInfo>& getAchievements() const { return achievements; }

    // The board over the running scene, showing a newly granted achievement's detail.
    void showGranted(const AchmtInfo& info);

    // Set by tests that only look at what was granted or opened; unset, the board is shown.
    std::function<void(const AchmtInfo&)> onGranted;
    std::function<void()> onShowBoard;

    std::vector<AchmtInfo> achievements;
    std::string boardTitle;
    std::string detailTitle;

private:
    AchievementMgr();
};
