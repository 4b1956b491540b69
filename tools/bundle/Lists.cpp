/*
 * Turns a fixed table of English and Chinese screen texts, and a generated list of thirty
 * achievements, into three XML property lists under the output's cfgs folder. achievementList
 * enumerates every pairing of two modes, five levels and three survival thresholds. writeLists
 * walks that same list, so each badge file name and its achievement entry come from one loop. Both
 * string tables get the same key set, because they are filled from the same rows of kTexts in the
 * same order. No state is kept between calls: each call rebuilds all three documents from the
 * constants.
 */
#include <cstdio>

#include "tools/bundle/Bundle.h"

namespace bundle {

namespace {

// One row of the string tables: a lookup key plus the text for each of the two languages.
struct Text
{
    // Dictionary key in both string plists; it need not match the English text, e.g. "Own Hero
    // Name" shows as "You".
    const char* key;
    // Written into string_en.plist; the plist writer escapes '&', '<' and '>' on output, so those
    // may appear here as plain characters.
    const char* en;
    // Copied byte for byte into string_cn.plist, so these literals must be encoded as the UTF-8
    // that toXml declares in the header.
    const char* cn;
};

// Every text the screens show, by its English key. "\n" breaks a line. Format keys keep the
// placeholders their callers pass: the Chinese "Unlock Message" takes the mode name first. The
// mode titles of the result screens are short: a star or plus badge beside them tells the mode.
// The "... MODE" keys name a difficulty the way the plain ones do, so every unlock text reads
// alike; DEVIL is 魔狱 wherever it is named, as the leaderboard names it. The count of "player
// ready" has a line of its own: a long name never pushes it away.
const Text kTexts[] = {
    {"NORMAL", "NORMAL", "普通"},
    {"NIGHTMARE", "NIGHTMARE", "噩梦"},
    {"HELL", "HELL", "地狱"},
    {"INFERNO", "INFERNO", "炼狱"},
    {"DEVIL", "DEVIL", "魔狱"},
    {"NORMAL MODE", "NORMAL", "普通"},
    {"HELL MODE", "HELL", "地狱"},
    {"INFERNO MODE", "INFERNO", "炼狱"},
    {"DEVIL MODE", "DEVIL", "魔狱"},
    {"C-NORMAL", "NORMAL", "经典普通"},
    {"C-NIGHTMARE", "NIGHTMARE", "经典噩梦"},
    {"C-HELL", "HELL", "经典地狱"},
    {"C-INFERNO", "INFERNO", "经典炼狱"},
    {"C-DEVIL", "DEVIL", "经典魔狱"},
    {"S-NORMAL", "NORMAL", "生存普通"},
    {"S-NIGHTMARE", "NIGHTMARE", "生存噩梦"},
    {"S-HELL", "HELL", "生存地狱"},
    {"S-INFERNO", "INFERNO", "生存炼狱"},
    {"S-DEVIL", "DEVIL", "生存魔狱"},
    {"C-ONLINE", "CLASSIC ONLINE", "经典对战"},
    {"S-ONLINE", "SURVIVE ONLINE", "生存对战"},
    {"CHOOSE HERO", "CHOOSE YOUR HERO", "选择英雄"},
    {"RANDOM MIX", "RANDOM MIX", "随机组合"},
    {"GAME OVER", "GAME OVER", "游戏结束"},
    {"BACK", "BACK", "返回"},
    {"START", "START", "开始"},
    {"INVITE", "INVITE", "邀请"},
    {"Own Hero Name", "You", "你"},
    {"Nameless Player", "Player", "玩家"},
    {"SHARE", "SHARE", "分享"},
    {"RETRY", "RETRY", "再来"},
    {"NEW HIGH SCORE", "NEW HIGH SCORE!", "新纪录！"},
    {"SETTINGS", "SETTINGS", "设置"},
    {"More Games", "More Games", "更多游戏"},
    {"Rate Tallomere", "Rate Line Heroes", "给线条英雄评分"},
    {"Reverse Run Des", "Reverse Run\nHeroes run to the left", "反向奔跑\n英雄向左跑"},
    {"Sound", "Sound", "声音"},
    {"ON", "ON", "开"},
    {"OFF", "OFF", "关"},
    {"I See", "Got it", "知道了"},
    {"Are you sure Exit", "Quit the game?", "确定要退出吗？"},
    {"YES", "YES", "是"},
    {"NO", "NO", "否"},
    {"Send Message", "Type a message", "输入消息"},
    {"Success", "Done!", "成功！"},
    {"Play Again", "Play again?", "再来一局？"},
    {"disconnected", "Your opponent left the match.", "对手已断开连接。"},
    {"Connection Lost", "Connection lost. No result for this round.", "连接已断开，本局不计结果。"},
    {"Connection Lost After Result", "Connection lost.", "连接已断开。"},
    {"Retry Opponent Left", "Your opponent left: no new round.", "对手已离开，无法再来一局。"},
    {"Retry Connection Lost", "Connection lost: no new round.", "连接已断开，无法再来一局。"},
    {"Chat Opponent Left", "Your opponent left: the message was not sent.", "对手已离开，消息未发送。"},
    {"Chat Connection Lost", "Connection lost: the message was not sent.", "连接已断开，消息未发送。"},
    {"Link Not Opened", "No web browser was found to open the page.", "没有找到浏览器，无法打开网页。"},
    {"Lobby Opponent Left", "Your opponent left before the match began.", "对手在比赛开始前离开了。"},
    {"Lobby No Answer", "Your opponent did not answer. Try again.", "对手没有回应，请再试一次。"},
    {"Lobby Connection Lost", "Connection lost. Try again later.", "连接已断开，请稍后再试。"},
    {"Finding players", "Looking for a player...", "正在寻找玩家……"},
    {"Not found players", "No player found. Try again later.", "没有找到玩家，请稍后再试。"},
    {"Please Login Gamecenter", "Could not sign in to online play. Try again later.", "无法登录在线对战，请稍后再试。"},
    {"Invite Played Before", "Played before", "以前的对手"},
    {"Invite None Yet", "Nobody yet: play online to meet players", "还没有对手：在线对战后会出现在这里"},
    {"Invite Checking", "...", "……"},
    {"Online", "online", "在线"},
    {"Offline", "offline", "离线"},
    {"Invite Find Title", "Find a player by name", "按名字查找玩家"},
    {"Invite Name Hint", "Exact name", "完整的名字"},
    {"FIND", "FIND", "查找"},
    {"Invite Not Found", "Nobody online is called %s", "没有名为%s的在线玩家"},
    {"Invite Own Name", "That is your own name", "这是你自己的名字"},
    {"Invite Unavailable", "Cannot ask now. Try again later.", "暂时无法查询，请稍后再试。"},
    {"Inviting", "Waiting for %s to answer...", "正在等待%s回应……"},
    {"Invite Declined", "%s declined", "%s拒绝了邀请"},
    {"Invite Playing", "%s is playing", "%s正在游戏中"},
    {"Invite No Answer", "%s did not answer", "%s没有回应"},
    {"Invite Busy", "%s is answering another invitation", "%s正在回应另一个邀请"},
    {"Invite Too Often", "You invited %s too often. Try again later.", "你邀请%s太频繁了，请稍后再试。"},
    {"Invite Known", "You played before", "你们以前对战过"},
    {"Invite New", "New player", "新玩家"},
    {"Online Boards Unavailable", "Online leaderboards are not available.", "在线排行榜暂不可用。"},
    {"Broker Full", "Online play is full right now. Try again later.", "在线对战人数已满，请稍后再试。"},
    {"Online Unavailable", "Online play is not available on this computer.", "此电脑无法进行在线对战。"},
    {"Online Key Unusable", "Online play is off: your player key is unusable. Fix or delete player-key, then restart.",
     "在线对战已关闭：玩家密钥无法使用。请修复或删除player-key，然后重启游戏。"},
    {"Online Key Not Saved", "Online play is off: your player key cannot be saved. Free disk space, then restart.",
     "在线对战已关闭：无法保存玩家密钥。请释放磁盘空间，然后重启游戏。"},
    {"Online Key Folder Not Writable",
     "Online play is off: your player key cannot be saved, as the settings folder cannot be written to. Make it "
     "writable, then restart.",
     "在线对战已关闭：设置文件夹无法写入，玩家密钥无法保存。请让该文件夹可写，然后重启游戏。"},
    {"HaveGot", "Earned", "已获得"},
    {"AchievementBoardTittle", "ACHIEVEMENTS", "成就"},
    {"AchievementDetailTittle", "ACHIEVEMENT", "成就详情"},
    {"Tap To Jump", "Tap here to jump!", "点击这里跳跃！"},
    {"Well Done", "Well done!", "做得好！"},
    {"Tap To Move Here", "Tap here to move!", "点击这里移动！"},
    {"Nicely done", "Nicely done!", "漂亮！"},
    {"Jump To Here", "Tap this line to jump to it!", "点击这条线跳过去！"},
    {"Your Speed Amazing", "Your speed is amazing!", "你的速度太惊人了！"},
    {"Challenge Begin", "The challenge begins!", "挑战开始！"},
    {"Share Unlock", "Share the game\nto unlock these heroes?", "分享游戏即可解锁这两个英雄？"},
    {"No Share", "Not now", "暂不"},
    {"Ok Share", "Share", "分享"},
    {"Rate Message", "Rate the game\nto unlock these heroes?", "给游戏评分即可解锁这两个英雄？"},
    {"Not Rate", "Not now", "暂不"},
    {"Rate", "Rate", "评分"},
    {"Follow Message", "Follow us\nto unlock these heroes?", "关注我们即可解锁这两个英雄？"},
    {"Not Follow", "Not now", "暂不"},
    {"Follow", "Follow", "关注"},
    {"Notifcation1", "Your heroes are waiting for you!", "你的英雄们在等你！"},
    {"Notifcation2", "Can you beat your best time today?", "今天能打破你的最佳纪录吗？"},
    {"Notifcation3", "The blocks are back. Time to jump!", "方块又来了，快来跳吧！"},
    {"Notifcation4", "A new hero could be yours today.", "今天就能解锁新英雄。"},
    {"Notifcation5", "Six lines, six heroes. Ready?", "六条线，六个英雄，准备好了吗？"},
    {"Notifcation6", "Challenge a friend online!", "在线挑战你的朋友吧！"},
    {"Notifcation7", "It has been a while. One quick round?", "好久不见，来一局吧？"},
    // Format keys.
    {"BEST SCORE", "BEST: %.3f", "最佳：%.3f"},
    {"Invites You", "invites you to %s", "邀请你一起玩%s"},
    {"ModeUnlocked", "%s is now open!", "%s难度已解锁！"},
    {"ShareText-GameOver", "I survived %.3f seconds in %s of Line Heroes. Can you beat me?",
     "我在线条英雄中坚持了%.3f秒（%s），你能超过我吗？"},
    {"Unlock Message", "Survive %.0f seconds in %s first.", "在%s难度中坚持%.0f秒即可开启此难度。"},
    {"WIN: LOSE:", "WIN: %d   LOSE: %d", "胜：%d   负：%d"},
    {"Waiting OtherPlayer", "Waiting for %s...", "正在等待%s……"},
    {"player ready", "%s is ready!\nStarting in %d", "%s已准备！\n%d秒后开始"},
    {"AchievementShareText", "I earned \"%s\" in Line Heroes!", "我在线条英雄中获得了成就「%s」！"},
    {"Progress Not Saved", "Progress is not being saved", "进度无法保存"},
    {"Progress Not Saved Why",
     "The settings folder %s cannot be written to (%s). Best times and unlocks from now on are lost when the game "
     "ends.",
     "设置文件夹%s无法写入（%s）。从现在起，最佳纪录和解锁的难度会在游戏结束时丢失。"},
    {"Progress Not Read", "Your progress cannot be read", "无法读取进度"},
    {"Progress Not Read Why",
     "The settings file %s may not be read, so the game starts without your progress. The file is left as it is and "
     "nothing is saved over it: make it readable (chmod 600 on it), then restart to play on with your progress.",
     "不允许读取设置文件%s，游戏在没有进度的情况下启动。该文件保持原样，不会被覆盖：让它可读（对它执行chmod 600）后重启游戏，"
     "即可继续原来的进度。"},
    {"OK", "OK", "好"},
};

// Difficulty names indexed by level minus one, so levels 1 to 5 map to entries 0 to 4; both arrays
// must keep five entries, in the same order, to cover achievementList's level range.
const char* const kLevelEn[] = {"NORMAL", "NIGHTMARE", "HELL", "INFERNO", "DEVIL"};
// Joined straight onto the Chinese mode prefix with no space, e.g. 经典 followed by 地狱.
const char* const kLevelCn[] = {"普通", "噩梦", "地狱", "炼狱", "魔狱"};
// Survival thresholds in seconds. Each yields one achievement per mode and level, and the number
// appears in the badge file name, id, names, descriptions and condition value.
const int kConditions[] = {10, 30, 60};

} // namespace

// Returns 2 × 5 × 3 = 30 badges, ordered by mode, then level, then threshold: classic level 1 at
// 10, 30 and 60 seconds comes first, and survive level 5 at 60 seconds comes last.
std::vector<AchievementArt> achievementList()
{
    std::vector<AchievementArt> list;
    // Mode 1 is written as 'c' in file names and as "C"/"Classic" in writeLists; mode 2 as 's' and
    // "S"/"Survive".
    for (int mode = 1; mode <= 2; ++mode) {
        for (int level = 1; level <= 5; ++level) {
            for (int seconds : kConditions) {
                // The longest result, "badge_s5_60.png", is 15 characters, well inside the 64-byte
                // buffer.
                char name[64];
                // Example: mode 2, level 3, 30 seconds gives "badge_s3_30.png".
                std::snprintf(name, sizeof name, "badge_%c%d_%d.png", mode == 1 ? 'c' : 's', level, seconds);
                list.push_back({name, mode, level, seconds});
            }
        }
    }
    return list;
}

// Builds all three documents in memory first, then writes them. Returns false, after one message
// on stderr, if any write fails.
bool writeLists(const std::string& out)
{
    Plist en = Plist::dict();
    Plist cn = Plist::dict();
    // Plist::set replaces an existing key in place, so a repeated key in kTexts would keep its
    // first position but take the last row's texts. Dictionary order follows kTexts.
    for (const Text& t : kTexts) {
        en.set(t.key, t.en);
        cn.set(t.key, t.cn);
    }

    Plist achievements = Plist::array();
    // Array order follows achievementList, so the config runs C1_10, C1_30, C1_60, C2_10 and so
    // on, ending with S5_60.
    for (const AchievementArt& a : achievementList()) {
        // The mode is tested as 1 or not 1, so any other value would be treated as survive.
        const bool classic = a.mode == 1;
        const std::string secs = std::to_string(a.seconds);
        char id[32], mode[8];
        // Example: survive, level 3, 30 seconds gives id "S3_30" and mode "S_3"; ids reach five
        // characters and mode ids three, well inside the 32- and 8-byte buffers.
        std::snprintf(id, sizeof id, "%s%d_%d", classic ? "C" : "S", a.level, a.seconds);
        std::snprintf(mode, sizeof mode, "%s_%d", classic ? "C" : "S", a.level);
        // Level 5 classic gives "Classic DEVIL"; name_en then becomes "Classic DEVIL 60s" and
        // description_en "Last 60 seconds in Classic DEVIL."
        const std::string modeEn = std::string(classic ? "Classic " : "Survive ") + kLevelEn[a.level - 1];
        // The Chinese name has no spaces: level 3 survive at 30 seconds gives name_cn 生存地狱30秒.
        const std::string modeCn = std::string(classic ? "经典" : "生存") + kLevelCn[a.level - 1];
        // Keys are written in the order set here. condition is the only integer value; every other
        // value goes out as a string, including the seconds inside names.
        achievements.add(Plist::dict()
                             .set("id", id)
                             .set("mode", mode)
                             .set("name_en", modeEn + " " + secs + "s")
                             .set("name_cn", modeCn + secs + "秒")
                             .set("description_en", "Last " + secs + " seconds in " + modeEn + ".")
                             .set("description_cn", "在" + modeCn + "中坚持" + secs + "秒。")
                             .set("res_name", a.resName)
                             .set("condition", Plist::integer(a.seconds)));
    }
    // The filled array is moved under a single "Achievements" key of the root dictionary.
    Plist achievementCfg = Plist::dict().set("Achievements", std::move(achievements));

    // The || chain stops at the first failing write. If the English table fails, the other two
    // files are not attempted; files written before the failure stay on disk.
    if (!writeText(en.toXml(), out + "/cfgs/string_en.plist") || !writeText(cn.toXml(), out + "/cfgs/string_cn.plist") ||
        !writeText(achievementCfg.toXml(), out + "/cfgs/AchievementCfg.plist")) {
        std::fprintf(stderr, "cannot write the lists in cfgs/\n");
        return false;
    }
    return true;
}

} // namespace bundle
