#include "engine/base/UserDefault.h"

#include <sys/stat.h>

#include <tinyxml2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/base/AtomicFile.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/RegularFile.h"
#include "engine/base/Scheduler.h"

namespace engine {

namespace {

const char* const kLegacyFileName = "UserDefault.xml";
const char* const kStoreFileName = "UserDefaults.plist";

UserDefault* s_userDefault = nullptr;
std::string s_legacyFilePath;
bool s_legacyPathInitialized = false;
// Set when the legacy file could neither be rewritten nor removed.
bool s_legacyFileIgnored = false;
// The legacy file held the same settings the store does, so it is bounded alike; a larger one
// is not read (nor parsed) but logged and left alone.
constexpr size_t kMaxLegacyFileBytes = static_cast<size_t>(UserDefaultStore::kMaxFileBytes);

// "nan", "inf" or a number beyond a float's range is no value.
template <typename T>
bool isUsable(const T& value)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isfinite(value);
    else
        return true;
}

long long nanoseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void initLegacyPath()
{
    if (s_legacyPathInitialized)
        return;
    // No writable directory means no legacy file either, never one in the working directory.
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    s_legacyFilePath = dir.empty() ? std::string() : dir + kLegacyFileName;
    s_legacyPathInitialized = true;
}

void flushAtExit()
{
    if (s_userDefault)
        s_userDefault->flush();
}

std::string storePath()
{
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    return dir.empty() ? std::string() : dir + kStoreFileName;
}

} // namespace

UserDefault* UserDefault::getInstance()
{
    if (!s_userDefault) {
        initLegacyPath();
        s_userDefault = new UserDefault();
        static bool atExitRegistered = false;
        if (!atExitRegistered) {
            std::atexit(flushAtExit);
            atExitRegistered = true;
        }
    }
    return s_userDefault;
}

void UserDefault::destroyInstance()
{
    if (!s_userDefault)
        return;
    s_userDefault->flush();
    delete s_userDefault;
    s_userDefault = nullptr;
}

const std::string& UserDefault::getLegacyFilePath()
{
    initLegacyPath();
    return s_legacyFilePath;
}

UserDefault::UserDefault()
    : _store(storePath())
{
}

UserDefault::~UserDefault()
{
    setFlushScheduler(nullptr);
}

UserDefault::FileStamp UserDefault::FileStamp::of(const struct stat& st)
{
    return FileStamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool UserDefault::FileStamp::operator==(const FileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs
           && changedNs == other.changedNs;
}

void UserDefault::forgetLegacyDocument()
{
    _legacyDocument.reset();
    _legacyStampKnown = false;
}

tinyxml2::XMLDocument* UserDefault::legacyDocument()
{
    // The usual case once migration is over: one failed stat.
    struct stat st;
    if (s_legacyFilePath.empty() || ::stat(s_legacyFilePath.c_str(), &st) != 0) {
        forgetLegacyDocument();
        return nullptr;
    }
    const FileStamp stamp = FileStamp::of(st);
    if (_legacyStampKnown && stamp == _legacyStamp)
        return _legacyDocument.get();

    forgetLegacyDocument();
    _legacyStamp = stamp;
    _legacyStampKnown = true;
    std::string text;
    const RegularFileRead read = readRegularFile(s_legacyFilePath, kMaxLegacyFileBytes, &text);
    if (read == RegularFileRead::Missing)
        return nullptr;
    if (read != RegularFileRead::Ok || text.empty()) {
        if (read == RegularFileRead::TooLarge)
            log("can not read xml file: '%s' is larger than %zu bytes", s_legacyFilePath.c_str(), kMaxLegacyFileBytes);
        else if (read == RegularFileRead::NotRegular)
            log("can not read xml file: '%s' is not a regular file", s_legacyFilePath.c_str());
        else
            log("can not read xml file");
        return nullptr;
    }
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    document->Parse(text.c_str(), text.size());
    if (!document->RootElement()) {
        log("read root node error");
        return nullptr;
    }
    _legacyDocument = std::move(document);
    return _legacyDocument.get();
}

tinyxml2::XMLElement* UserDefault::getXMLNodeForKey(const char* key)
{
    if (!key || s_legacyFileIgnored)
        return nullptr;
    tinyxml2::XMLDocument* document = legacyDocument();
    if (!document)
        return nullptr;
    tinyxml2::XMLElement* node = document->RootElement()->FirstChildElement();
    if (!node) {
        // Every key has moved out: the file has served its purpose.
        std::remove(s_legacyFilePath.c_str());
        forgetLegacyDocument();
        return nullptr;
    }
    for (; node; node = node->NextSiblingElement()) {
        if (std::strcmp(node->Name(), key) == 0)
            return node;
    }
    return nullptr;
}

bool UserDefault::deleteNode(tinyxml2::XMLElement* node)
{
    if (!node)
        return true;
    node->Parent()->DeleteChild(node);
    tinyxml2::XMLPrinter printer; // the indented form
    _legacyDocument->Print(&printer);
    if (writeFileAtomically(s_legacyFilePath, printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0)) {
        // What was written is what is held: the next access need not read it back.
        struct stat st;
        if (::stat(s_legacyFilePath.c_str(), &st) == 0)
            _legacyStamp = FileStamp::of(st);
        else
            forgetLegacyDocument();
        return true;
    }
    log("cannot rewrite the legacy settings file '%s'; moving what is left of it into the store",
        s_legacyFilePath.c_str());
    const bool done = abandonLegacyFile();
    forgetLegacyDocument();
    return done;
}

bool UserDefault::abandonLegacyFile()
{
    // As reads would move them: the legacy text wins over the store.
    if (tinyxml2::XMLElement* root = _legacyDocument->RootElement()) {
        for (tinyxml2::XMLElement* node = root->FirstChildElement(); node; node = node->NextSiblingElement()) {
            const char* text = node->GetText();
            if (node->FirstChild() && _store.set(node->Name(), Value(std::string(text ? text : ""))))
                changed();
        }
    }
    if (saveStore() && std::remove(s_legacyFilePath.c_str()) == 0)
        return true;
    s_legacyFileIgnored = true;
    log("the legacy settings file '%s' can be neither rewritten nor removed; it is ignored from now on",
        s_legacyFilePath.c_str());
    return false;
}

template <typename T, typename FromText, typename FromStore>
T UserDefault::getValue(const char* key, T defaultValue, FromText fromText, FromStore fromStore)
{
    if (!key)
        return defaultValue;

    if (tinyxml2::XMLElement* node = getXMLNodeForKey(key)) {
        if (node->FirstChild()) {
            const char* text = node->GetText();
            const T value = fromText(text ? text : "");
            if (isUsable(value)) {
                // The store must hold the value on disk before the legacy copy goes away.
                if (_store.set(key, Value(value)))
                    changed();
                if (saveStore())
                    deleteNode(node);
                return value;
            }
            // Not copied into the store; the read goes on as for an element without text.
            log("settings: the legacy '%s' holds '%s', which is not a usable number; dropped", key,
                text ? text : "");
        }
        deleteNode(node);
    }

    auto stored = fromStore(_store, key);
    if (stored)
        return static_cast<T>(*stored);
    // A value that cannot be read as a T at all (a number that is not finite; logged by the
    // store) is dropped, so that it is neither read nor logged again.
    if (_store.containsScalar(key) && _store.erase(key))
        changed();
    return defaultValue;
}

void UserDefault::setValue(const char* key, const Value& value)
{
    if (!key)
        return;
    tinyxml2::XMLElement* node = getXMLNodeForKey(key);
    if (_store.set(key, value))
        changed();
    // Without this the old legacy value would win again after a crash.
    if (node && saveStore())
        deleteNode(node);
}

bool UserDefault::getBoolForKey(const char* key)
{
    return getBoolForKey(key, false);
}

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    return getValue<bool>(
        key, defaultValue, [](const char* text) { return std::strcmp(text, "true") == 0; },
        [](const UserDefaultStore& store, const char* k) { return store.getBool(k); });
}

int UserDefault::getIntegerForKey(const char* key)
{
    return getIntegerForKey(key, 0);
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    return getValue<int>(
        key, defaultValue, [](const char* text) { return UserDefaultStore::leadingInt(text); },
        [](const UserDefaultStore& store, const char* k) { return store.getInt(k); });
}

float UserDefault::getFloatForKey(const char* key)
{
    return getFloatForKey(key, 0.0f);
}

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    return getValue<float>(
        key, defaultValue,
        [](const char* text) {
            // Beyond a float's range is no float (and no value): infinity, which is dropped.
            const double number = UserDefaultStore::leadingDouble(text);
            return std::fabs(number) <= FLT_MAX ? static_cast<float>(number) : HUGE_VALF;
        },
        [](const UserDefaultStore& store, const char* k) { return store.getFloat(k); });
}

double UserDefault::getDoubleForKey(const char* key)
{
    return getDoubleForKey(key, 0.0);
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    return getValue<double>(
        key, defaultValue, [](const char* text) { return UserDefaultStore::leadingDouble(text); },
        [](const UserDefaultStore& store, const char* k) { return store.getDouble(k); });
}

std::string UserDefault::getStringForKey(const char* key)
{
    return getStringForKey(key, std::string());
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    return getValue<std::string>(
        key, defaultValue, [](const char* text) { return std::string(text); },
        [](const UserDefaultStore& store, const char* k) { return store.getString(k); });
}

void UserDefault::setBoolForKey(const char* key, bool value)
{
    setValue(key, Value(value));
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    setValue(key, Value(value));
}

void UserDefault::setFloatForKey(const char* key, float value)
{
    setValue(key, Value(value));
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    setValue(key, Value(value));
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    setValue(key, Value(value));
}

void UserDefault::deleteValueForKey(const char* key)
{
    if (key && _store.erase(key))
        changed();
}

void UserDefault::setSaveFailureHandler(std::function<void(const std::string&)> handler)
{
    _saveFailureHandler = std::move(handler);
}

bool UserDefault::saveStore()
{
    std::string error;
    if (_store.flush(&error)) {
        if (_saveFailing)
            log("settings saved again in '%s'", _store.getPath().c_str());
        _saveFailing = false;
        _leftOutSaid.clear();
        _flushDelay = kFlushDelay;
        return true;
    }
    if (!_store.leftOut().empty()) {
        // The rest is in the file, progress with it: only the values named are not kept, and the
        // player loses nothing the game would tell them of. Said once while they are the same.
        if (_saveFailing)
            log("settings saved again in '%s'", _store.getPath().c_str());
        _saveFailing = false;
        if (_store.leftOut() != _leftOutSaid)
            log("settings saved without %s: %s", _store.leftOut().c_str(), error.c_str());
        _leftOutSaid = _store.leftOut();
        return false;
    }
    // Said once while it lasts, not on every try: a read-only or full disk stays so for a while.
    if (!_saveFailing)
        log("settings cannot be saved, progress is not kept: %s", error.c_str());
    _saveFailing = true;
    // A file kept unread was said at start, with what to do; a box about saving would not be true.
    if (!_saveFailureTold && _saveFailureHandler && _store.unreadable().empty()) {
        _saveFailureTold = true;
        _saveFailureHandler(error);
    }
    return false;
}

void UserDefault::flush()
{
    saveStore();
    if (_flushPending && _flushScheduler && !_store.isDirty()) {
        _flushScheduler->unscheduleUpdate(this);
        _flushPending = false;
    }
}

void UserDefault::setFlushScheduler(Scheduler* scheduler)
{
    if (scheduler == _flushScheduler)
        return;
    if (_flushScheduler) {
        if (_flushPending)
            _flushScheduler->unscheduleUpdate(this);
        _flushScheduler->release();
    }
    _flushPending = false;
    _flushScheduler = scheduler;
    if (_flushScheduler) {
        _flushScheduler->retain();
        if (_store.isDirty())
            changed();
    }
}

void UserDefault::changed()
{
    if (!_flushScheduler || _flushPending || !_store.isDirty())
        return;
    _flushPending = true;
    _sinceChange = 0.0f;
    _flushScheduler->schedulePerFrame([this](float dt) { frameTick(dt); }, this, 0, false);
}

void UserDefault::frameTick(float dt)
{
    _sinceChange += dt;
    if (_sinceChange < _flushDelay)
        return;
    flush();
    _sinceChange = 0.0f;
    // A failed save tries again later, each time waiting longer, not every frame.
    if (isSaveFailing())
        _flushDelay = std::min(_flushDelay * 2, kFlushRetryMax);
}

} // namespace engine
