#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Image;
class Scheduler;
class Texture2D;

// Makes each image file one shared texture. Files load on the main thread, or asynchronously:
// one loader thread decodes requested files and a per-frame callback on the main thread
// uploads at most one decoded image per frame, caches it and calls the requester back.
// Every public operation belongs to the main thread.
class TextureCache : public Ref
{
public:
    struct AsyncStruct
    {
        std::string filename; // full path
        std::function<void(Texture2D*)> callback;
        bool resolved = false; // the lookup found the file
    };

    struct ImageInfo
    {
        AsyncStruct* asyncStruct = nullptr;
        Image* image = nullptr; // owned; null when nothing was decoded
    };

    // The director's cache.
    static TextureCache* getInstance();

    TextureCache();
    ~TextureCache() override;

    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    virtual std::string getDescription() const;

    // The texture of a file, decoded and uploaded on first use; null when the file cannot be
    // found, decoded or uploaded.
    Texture2D* addImage(const std::string& path);
    // The texture cached under `key`, else a new one made from `image` (which is not retained).
    Texture2D* addImage(Image* image, const std::string& key);
    // Starts decoding a file on a thread of its own, ahead of its first use: addImage of the
    // same file then uploads these pixels instead of reading the file again (waiting for the
    // decoding if it is still running), unless the file changed since it was read. For start-up,
    // while the GL surface comes up; needs no GL context. A file already cached or being decoded
    // is left alone, and so is any file while kMaxPrefetches are waiting to be taken (it is
    // decoded when first added): their threads and pixels stay bounded.
    void prefetchImage(const std::string& path);
    static constexpr size_t kMaxPrefetches = 2;
    // Waits for the decoding prefetchImage started for the file: false when its pixels could not
    // be decoded. True for a file not being prefetched (it is decoded when first added).
    bool prefetchedImageDecodes(const std::string& path);
    // Opens on the calling thread a GL context that shares the drawing context's objects and
    // makes it current there; the function it returns closes that context (on the same thread).
    // An empty function when no such context can be opened.
    using SharedContextOpener = std::function<std::function<void()>()>;
    // With an opener, each prefetched file gets a thread that opens a shared context at once,
    // while the caller goes on, and writes the decoded pixels into a texture named here; addImage
    // then returns that texture without uploading, and the first bind of it waits for the pixels.
    // Without one (a window whose context cannot be shared) addImage uploads them itself.
    void setSharedContextOpener(SharedContextOpener opener);
    // Files whose decoding was started and not yet taken by addImage.
    size_t getPrefetchedCount() const { return _prefetched.size(); }

    // The callback runs on the main thread: at once for a cached file, else on a later frame
    // with the texture or null. After waitForQuit, files not cached yet are answered with null
    // at once.
    virtual void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback);

    // Looks the key up as given, then as a file's full path.
    Texture2D* getTextureForKey(const std::string& key) const;
    void removeTextureForKey(const std::string& key);
    // Both also drop the prefetched images not taken yet (waiting for a decoding under way).
    void removeAllTextures();
    // Drops the textures that nothing but the cache holds.
    void removeUnusedTextures();

    // Stops the loader thread and waits for it (for the one decode under way, if any: requests
    // not started are dropped), and for every read-ahead that prefetchImage started; none starts
    // afterwards. Decoded images that were never uploaded are freed here, on the main thread,
    // without calling their requesters back.
    void waitForQuit();

    std::string getCachedTextureInfo() const;

    // The per-frame step that uploads one decoded image; scheduled while requests are pending.
    void addImageAsyncCallBack(float dt);

    // Requests made and not yet answered.
    int getPendingCount() const { return _asyncRefCount; }

private:
    void loadImage();
    void unscheduleCallBack();
    Texture2D* findTexture(const std::string& key, std::string* foundKey) const;
    struct PixelWriter;
    // Starts the thread that writes a prefetched file's pixels through a shared context.
    void startPixelWriter(const std::string& fullPath);
    // The texture of a prefetched image whose writer was started; null (the image kept, the
    // writer done and its texture name given back) when the image cannot be written as it is.
    Texture2D* takeWrittenTexture(const std::string& fullPath, Image* image);
    // Frees the prefetched images not taken, and their writers' textures.
    void dropPrefetches();

    // What a file was when it was read ahead: one replaced or rewritten since is read again.
    struct FileStamp
    {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = -1; // -1: there was no file
        long long modifiedNs = 0;
        long long changedNs = 0;
        bool operator==(const FileStamp& other) const;
    };
    static FileStamp stampOf(const std::string& fullPath);
    struct Prefetch
    {
        Image* image = nullptr; // null when it could not be decoded
        FileStamp stamp;        // taken before the read
    };

    std::unique_ptr<std::thread> _loadingThread;
    // Both queues belong to the cache and outlive the loader thread.
    std::deque<AsyncStruct*> _asyncStructQueue;
    std::deque<ImageInfo*> _imageInfoQueue;
    // Guards the request queue and the quit flag; the loader sleeps on the condition under
    // this same lock, so no wake-up falls between its test and its wait.
    std::mutex _asyncStructQueueMutex;
    std::mutex _imageInfoMutex;
    std::condition_variable _sleepCondition;
    bool _needQuit = false;
    // Set once the loader has been stopped; it is never restarted.
    bool _quitDone = false;
    int _asyncRefCount = 0;
    // The scheduler the per-frame step is registered with (retained while it is).
    Scheduler* _callbackScheduler = nullptr;
    std::unordered_map<std::string, Texture2D*> _textures;
    // Full path -> the image being decoded for it.
    std::unordered_map<std::string, std::shared_future<Prefetch>> _prefetched;
    SharedContextOpener _sharedContextOpener;
    // Full path -> the thread writing its prefetched pixels, until addImage takes the texture.
    std::unordered_map<std::string, std::shared_ptr<PixelWriter>> _writers;
    // The writers' threads, which may still be closing their contexts; joined when the cache goes.
    std::vector<std::future<void>> _writerThreads;
};

} // namespace engine
