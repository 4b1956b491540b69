#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/base/UserDefaultStore.h"

struct stat;

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace engine {

class Scheduler;

// The persistent settings and progress of the game: typed values under string keys, kept in
// the per-user store. Keys still found in the legacy "UserDefault.xml" of an older release
// move into the store the first time they are touched.
//
// Changes are saved atomically by flush(), by destroyInstance(), at exit, and - once a
// scheduler is attached - about a second of frames after the first unsaved change.
class UserDefault
{
public:
    static UserDefault* getInstance();
    // Saves pending changes, then deletes the instance.
    static void destroyInstance();

    bool getBoolForKey(const char* key);
    bool getBoolForKey(const char* key, bool defaultValue);
    int getIntegerForKey(const char* key);
    int getIntegerForKey(const char* key, int defaultValue);
    float getFloatForKey(const char* key);
    float getFloatForKey(const char* key, float defaultValue);
    double getDoubleForKey(const char* key);
    double getDoubleForKey(const char* key, double defaultValue);
    std::string getStringForKey(const char* key);
    std::string getStringForKey(const char* key, const std::string& defaultValue);

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);
    // Forgets the key (a value found to be impossible); later reads give their default.
    void deleteValueForKey(const char* key);

    // Writes pending changes now; the lifecycle calls this on entering the background and at
    // terminate.
    void flush();

    // Seconds of frames between the first unsaved change and its save.
    static constexpr float kFlushDelay = 1.0f;
    // The scheduler whose frames drive the save after a change (the director's); null detaches.
    void setFlushScheduler(Scheduler* scheduler);
    // A save that keeps failing is tried again at growing intervals up to this many seconds.
    static constexpr float kFlushRetryMax = 60.0f;

    // Called once, with the reason, when saving first fails: progress is not being kept. The
    // failure is logged once too, and once more when a save succeeds again. A save that wrote
    // all but a value too large to read back is no failure: the log names the value left out.
    void setSaveFailureHandler(std::function<void(const std::string& reason)> handler);
    // Whether a change is not reaching the disk: every save fails, or one value is left out.
    bool isSaveFailing() const { return _saveFailing || !_leftOutSaid.empty(); }

    // Why the settings file could not be read at start, and what to do (it is then kept as it
    // is and never saved over); empty when it was read or was not there.
    const std::string& getUnreadableReason() const { return _store.unreadable(); }

    // The store's file and the legacy file, both in the writable directory.
    const std::string& getStorePath() const { return _store.getPath(); }
    static const std::string& getLegacyFilePath();

private:
    UserDefault();
    ~UserDefault();

    // The legacy file as parsed when it was last read; read again only when the file changed.
    // Null when there is none or it cannot be read (said once per version of the file).
    tinyxml2::XMLDocument* legacyDocument();
    void forgetLegacyDocument();
    // The legacy element for key in legacyDocument(); null when there is none.
    tinyxml2::XMLElement* getXMLNodeForKey(const char* key);
    // Drops the element from the legacy file. When the file cannot be rewritten, everything
    // left in it moves to the store and the file goes; false (logged) when even that fails,
    // and the legacy file is then ignored for the rest of the run so no stale element wins.
    bool deleteNode(tinyxml2::XMLElement* node);
    bool abandonLegacyFile();

    template <typename T, typename FromText, typename FromStore>
    T getValue(const char* key, T defaultValue, FromText fromText, FromStore fromStore);
    void setValue(const char* key, const Value& value);
    void changed();
    void frameTick(float dt);
    // Saves the store; logs a failure once while it lasts and tells the handler the first time.
    bool saveStore();

    UserDefaultStore _store;
    Scheduler* _flushScheduler = nullptr;
    bool _flushPending = false;
    float _sinceChange = 0.0f;
    float _flushDelay = kFlushDelay;
    bool _saveFailing = false;
    bool _saveFailureTold = false;
    // The values the last save left out, as the log named them.
    std::string _leftOutSaid;
    std::function<void(const std::string&)> _saveFailureHandler;

    // Which version of the legacy file _legacyDocument came from.
    struct FileStamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        long long modifiedNs = 0;
        long long changedNs = 0;
        static FileStamp of(const struct stat& st);
        bool operator==(const FileStamp& other) const;
    };
    std::unique_ptr<tinyxml2::XMLDocument> _legacyDocument;
    FileStamp _legacyStamp;
    bool _legacyStampKnown = false;
};

} // namespace engine
