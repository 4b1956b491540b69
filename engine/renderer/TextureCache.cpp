#include "engine/renderer/TextureCache.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "engine/base/EngineContext.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Scheduler.h"
#include "engine/base/StringUtils.h"
#include "engine/base/SystemMemory.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

// What a driver may keep per texel, and beside the texels (row padding, alignment).
constexpr size_t kMostBytesPerTexel = 4;
constexpr size_t kStorageSlack = 512 * 1024;

std::string fullPathOf(const std::string& path)
{
    FileUtils* files = FileUtils::getInstance();
    return files ? files->fullPathForFilename(path) : std::string();
}

} // namespace

TextureCache* TextureCache::getInstance()
{
    return EngineContext::get()->getTextureCache();
}

TextureCache::TextureCache() = default;

bool TextureCache::FileStamp::operator==(const FileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
           changedNs == other.changedNs;
}

TextureCache::FileStamp TextureCache::stampOf(const std::string& fullPath)
{
    FileStamp stamp;
    struct stat st;
    if (::stat(fullPath.c_str(), &st) != 0)
        return stamp;
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    stamp.size = static_cast<long long>(st.st_size);
    stamp.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

// A thread writing one prefetched image into the texture `name` through a shared context.
struct TextureCache::PixelWriter
{
    GLuint name = 0;
    std::future<bool> done; // whether the pixels were written; set before the context closes
};

TextureCache::~TextureCache()
{
    waitForQuit();
    // Writers not taken: done with the pixels before they are freed below; their names go back.
    for (auto& entry : _writers) {
        entry.second->done.wait();
        gles::DeleteTextures(1, &entry.second->name);
    }
    _writers.clear();
    // Their contexts closed: whoever gave the opener may go after the cache.
    for (std::future<void>& thread : _writerThreads)
        thread.wait();
    _writerThreads.clear();
    for (auto& entry : _prefetched) {
        if (Image* image = entry.second.get().image)
            image->release();
    }
    _prefetched.clear();
    for (auto& entry : _textures)
        entry.second->release();
    _textures.clear();
}

std::string TextureCache::getDescription() const
{
    return StringUtils::format("<TextureCache | Number of textures = %d>", static_cast<int>(_textures.size()));
}

// ---- synchronous ----

Texture2D* TextureCache::addImage(const std::string& path)
{
    const std::string fullPath = fullPathOf(path);
    if (fullPath.empty())
        return nullptr;

    auto it = _textures.find(fullPath);
    if (it != _textures.end())
        return it->second;

    Image* image = nullptr;
    auto prefetched = _prefetched.find(fullPath);
    if (prefetched != _prefetched.end()) {
        const Prefetch taken = prefetched->second.get();
        _prefetched.erase(prefetched);
        image = taken.image;
        if (image && !(stampOf(fullPath) == taken.stamp)) {
            // Replaced or rewritten since it was read ahead: the pixels are read again below.
            takeWrittenTexture(fullPath, nullptr);
            image->release();
            image = nullptr;
        } else if (Texture2D* texture = takeWrittenTexture(fullPath, image)) {
            return texture;
        }
    }
    if (!image) {
        image = new Image();
        if (!image->initWithImageFile(fullPath)) {
            image->release();
            return nullptr;
        }
    }
    auto* texture = new Texture2D();
    if (texture->initWithImage(image)) {
        _textures.emplace(fullPath, texture);
    } else {
        texture->release();
        texture = nullptr;
    }
    image->release();
    return texture;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    auto it = _textures.find(key);
    if (it != _textures.end())
        return it->second;
    if (!image)
        return nullptr;

    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        return nullptr;
    }
    _textures.emplace(key, texture);
    return texture;
}

void TextureCache::setSharedContextOpener(SharedContextOpener opener)
{
    _sharedContextOpener = std::move(opener);
    for (const auto& entry : _prefetched)
        startPixelWriter(entry.first);
}

void TextureCache::startPixelWriter(const std::string& fullPath)
{
    if (_quitDone || !_sharedContextOpener || _writers.count(fullPath))
        return;
    auto prefetched = _prefetched.find(fullPath);
    if (prefetched == _prefetched.end())
        return;
    auto writer = std::make_shared<PixelWriter>();
    // Named here: names are shared by the contexts, and the texture is ours whatever happens.
    gles::GenTextures(1, &writer->name);
    if (!writer->name)
        return;
    auto written = std::make_shared<std::promise<bool>>();
    writer->done = written->get_future();
    // The context opens while the image is still being decoded and the caller builds its scene.
    _writerThreads.push_back(std::async(std::launch::async, [opener = _sharedContextOpener,
                                                             decoded = prefetched->second, name = writer->name,
                                                             format = Texture2D::getDefaultAlphaPixelFormat(),
                                                             written] {
        const std::function<void()> close = opener();
        if (!close) {
            written->set_value(false);
            return;
        }
        Texture2D::PixelWrite write;
        Image* image = decoded.get().image;
        const bool described = image && Texture2D::describePixelWrite(image, name, format, &write);
        // The driver allocates the texture's storage on this thread: on memory brought in at
        // once, when the program set that up, rather than a page fault at a time.
        if (described)
            prefaultHeap(static_cast<size_t>(write.width) * static_cast<size_t>(write.height) * kMostBytesPerTexel +
                             kStorageSlack,
                         false);
        const bool ok = described && write.write();
        // The write ends with a finish: the pixels are there for every context now, and the first
        // draw need not also wait for this context to close.
        written->set_value(ok);
        close();
    }));
    _writers.emplace(fullPath, std::move(writer));
}

Texture2D* TextureCache::takeWrittenTexture(const std::string& fullPath, Image* image)
{
    auto found = _writers.find(fullPath);
    if (found == _writers.end())
        return nullptr;
    std::shared_ptr<PixelWriter> writer = std::move(found->second);
    _writers.erase(found);
    if (image) {
        // Called by the first bind or delete of the texture, on the main thread: the pixels are
        // there once the writer is done; should it have had no context, they are written here.
        auto settle = [writer, image] {
            if (!writer->done.get()) {
                Texture2D::PixelWrite write;
                if (Texture2D::describePixelWrite(image, writer->name, Texture2D::getDefaultAlphaPixelFormat(), &write))
                    write.write();
            }
            image->release();
        };
        auto* texture = new Texture2D();
        if (texture->initWithPixelsWrittenElsewhere(image, writer->name, settle)) {
            // The image is the settle's now; nothing else touches it until the pixels are written.
            _textures.emplace(fullPath, texture);
            return texture;
        }
        texture->release();
    }
    writer->done.wait();
    gles::DeleteTextures(1, &writer->name);
    return nullptr;
}

void TextureCache::prefetchImage(const std::string& path)
{
    const std::string fullPath = fullPathOf(path);
    FileUtils* files = FileUtils::getInstance();
    // Once stopped, nothing more may read through the file utility, which may be gone.
    if (_quitDone || fullPath.empty() || !files || !files->isAbsolutePath(fullPath) || _textures.count(fullPath) ||
        _prefetched.count(fullPath) || _prefetched.size() >= kMaxPrefetches)
        return;
    // The path is resolved here: the lookup caches belong to the main thread.
    _prefetched.emplace(fullPath, std::async(std::launch::async, [fullPath]() -> Prefetch {
                            // Taken before the read: a change after it is seen when the image is taken.
                            Prefetch result;
                            result.stamp = stampOf(fullPath);
                            auto* image = new Image();
                            if (image->initWithImageFileThreadSafe(fullPath))
                                result.image = image;
                            else
                                image->release();
                            return result;
                        }).share());
    startPixelWriter(fullPath);
}

bool TextureCache::prefetchedImageDecodes(const std::string& path)
{
    auto prefetched = _prefetched.find(fullPathOf(path));
    return prefetched == _prefetched.end() || prefetched->second.get().image != nullptr;
}

void TextureCache::dropPrefetches()
{
    for (auto& entry : _prefetched) {
        Image* image = entry.second.get().image;
        auto writer = _writers.find(entry.first);
        if (writer != _writers.end()) {
            // Done with the pixels before they are freed; its name goes back.
            writer->second->done.wait();
            gles::DeleteTextures(1, &writer->second->name);
            _writers.erase(writer);
        }
        if (image)
            image->release();
    }
    _prefetched.clear();
}

// ---- asynchronous ----

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback)
{
    const std::string fullPath = fullPathOf(path);
    if (!fullPath.empty()) {
        auto it = _textures.find(fullPath);
        if (it != _textures.end()) {
            if (callback)
                callback(it->second);
            return;
        }
    }

    // Nothing can be loaded once the loader is gone: answer now rather than leave the
    // requester waiting.
    if (_quitDone) {
        if (callback)
            callback(nullptr);
        return;
    }

    if (!_loadingThread) {
        _needQuit = false;
        _loadingThread = std::make_unique<std::thread>(&TextureCache::loadImage, this);
    }

    if (_asyncRefCount == 0) {
        Scheduler* scheduler = EngineContext::get()->getScheduler();
        scheduler->schedule(schedule_selector(TextureCache::addImageAsyncCallBack), this, 0.0f, false);
        if (scheduler != _callbackScheduler) {
            scheduler->retain();
            if (_callbackScheduler)
                _callbackScheduler->release();
            _callbackScheduler = scheduler;
        }
    }
    ++_asyncRefCount;

    // A name the lookup could not resolve stays relative; the loader must not look it up
    // again, since the lookup caches belong to the main thread.
    FileUtils* files = FileUtils::getInstance();
    const bool resolved = files && !fullPath.empty() && files->isAbsolutePath(fullPath);
    auto* request = new AsyncStruct{fullPath, callback, resolved};
    {
        std::lock_guard<std::mutex> lock(_asyncStructQueueMutex);
        _asyncStructQueue.push_back(request);
    }
    _sleepCondition.notify_one();
}

void TextureCache::loadImage()
{
    for (;;) {
        AsyncStruct* request;
        {
            std::unique_lock<std::mutex> lock(_asyncStructQueueMutex);
            _sleepCondition.wait(lock, [this] { return _needQuit || !_asyncStructQueue.empty(); });
            if (_needQuit)
                break; // what is left is the stopping thread's to free
            request = _asyncStructQueue.front();
            _asyncStructQueue.pop_front();
        }

        // A result for the same file still waiting to be uploaded will serve this request too.
        // Whether the file is cached already is the main thread's question: only it reads the
        // texture map.
        bool waiting = false;
        {
            std::lock_guard<std::mutex> lock(_imageInfoMutex);
            for (const ImageInfo* info : _imageInfoQueue) {
                if (info->asyncStruct->filename == request->filename) {
                    waiting = true;
                    break;
                }
            }
        }

        // Images are made here but touched only by the main thread once they are queued;
        // nothing here autoreleases, since the pools belong to the main thread.
        Image* image = nullptr;
        if (!waiting && request->resolved) {
            image = new Image();
            if (!image->initWithImageFileThreadSafe(request->filename)) {
                image->release();
                image = nullptr;
            }
        }

        auto* info = new ImageInfo{request, image};
        std::lock_guard<std::mutex> lock(_imageInfoMutex);
        _imageInfoQueue.push_back(info);
    }
}

void TextureCache::addImageAsyncCallBack(float)
{
    ImageInfo* info;
    {
        std::lock_guard<std::mutex> lock(_imageInfoMutex);
        if (_imageInfoQueue.empty())
            return;
        info = _imageInfoQueue.front();
        _imageInfoQueue.pop_front();
    }

    AsyncStruct* request = info->asyncStruct;
    const std::string& fullPath = request->filename;
    Texture2D* texture = nullptr;
    auto it = _textures.find(fullPath);
    if (it != _textures.end()) {
        texture = it->second;
    } else if (info->image) {
        texture = new Texture2D();
        if (texture->initWithImage(info->image)) {
            _textures.emplace(fullPath, texture);
        } else {
            texture->release();
            texture = nullptr;
        }
    }
    if (info->image)
        info->image->release();

    // Keep the callback alive past the records, which are gone before it runs.
    const std::function<void(Texture2D*)> callback = std::move(request->callback);
    delete request;
    delete info;

    // Counted down after the call: a request made from the callback then finds the step
    // still scheduled. A callback that stopped the loader has already cleared the count.
    if (callback)
        callback(texture);
    if (_asyncRefCount > 0 && --_asyncRefCount == 0)
        unscheduleCallBack();
}

void TextureCache::unscheduleCallBack()
{
    if (!_callbackScheduler)
        return;
    _callbackScheduler->unschedule(schedule_selector(TextureCache::addImageAsyncCallBack), this);
    _callbackScheduler->release();
    _callbackScheduler = nullptr;
}

void TextureCache::waitForQuit()
{
    if (_loadingThread) {
        // Requests the loader has not started are dropped, not decoded only to be thrown away:
        // the join waits for the one decode under way at most.
        std::deque<AsyncStruct*> notStarted;
        {
            std::lock_guard<std::mutex> lock(_asyncStructQueueMutex);
            _needQuit = true;
            notStarted.swap(_asyncStructQueue);
        }
        _sleepCondition.notify_one();
        for (AsyncStruct* request : notStarted)
            delete request;
        _loadingThread->join();
        _loadingThread.reset();
    }
    _quitDone = true;

    // Read-aheads read through the file utility and write through the opener's contexts, which
    // may go right after this: each one is done before we return (their results are kept for
    // addImage or the cache's end).
    for (auto& entry : _prefetched)
        entry.second.wait();
    for (auto& entry : _writers)
        entry.second->done.wait();
    for (std::future<void>& thread : _writerThreads)
        thread.wait();

    // The loader is gone, so the queues are the main thread's alone: free what was never
    // answered.
    for (AsyncStruct* request : _asyncStructQueue)
        delete request;
    _asyncStructQueue.clear();
    for (ImageInfo* info : _imageInfoQueue) {
        if (info->image)
            info->image->release();
        delete info->asyncStruct;
        delete info;
    }
    _imageInfoQueue.clear();
    _asyncRefCount = 0;
    unscheduleCallBack();
}

// ---- lookup and removal ----

Texture2D* TextureCache::findTexture(const std::string& key, std::string* foundKey) const
{
    auto it = _textures.find(key);
    if (it == _textures.end()) {
        const std::string fullPath = fullPathOf(key);
        if (!fullPath.empty())
            it = _textures.find(fullPath);
    }
    if (it == _textures.end())
        return nullptr;
    if (foundKey)
        *foundKey = it->first;
    return it->second;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    return findTexture(key, nullptr);
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    std::string found;
    Texture2D* texture = findTexture(key, &found);
    if (!texture)
        return;
    _textures.erase(found);
    texture->release();
}

void TextureCache::removeAllTextures()
{
    dropPrefetches();
    for (auto& entry : _textures)
        entry.second->release();
    _textures.clear();
}

void TextureCache::removeUnusedTextures()
{
    dropPrefetches();
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second->getReferenceCount() == 1) {
            it->second->release();
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string report;
    char line[4096];
    unsigned long totalBytes = 0;
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        const unsigned int bpp = texture->getBitsPerPixelForFormat();
        const unsigned long bytes = static_cast<unsigned long>(texture->getPixelsWide()) *
                                    static_cast<unsigned long>(texture->getPixelsHigh()) * bpp / 8;
        totalBytes += bytes;
        std::snprintf(line, sizeof line, "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n", entry.first.c_str(),
                      static_cast<unsigned long>(texture->getReferenceCount()),
                      static_cast<unsigned long>(texture->getName()),
                      static_cast<unsigned long>(texture->getPixelsWide()),
                      static_cast<unsigned long>(texture->getPixelsHigh()), static_cast<long>(bpp), bytes / 1024);
        report += line;
    }
    std::snprintf(line, sizeof line, "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                  static_cast<long>(_textures.size()), totalBytes / 1024,
                  static_cast<double>(totalBytes) / (1024.0 * 1024.0));
    report += line;
    return report;
}

} // namespace engine
