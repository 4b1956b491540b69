#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImageSamples.h"
#include "engine/director/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/platform/SurfacelessEGL.h"
#include "engine/base/GLCalls.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "tests/engine/renderer/RenderTestSupport.h"
#include "tests/support/InstalledFileUtils.h"
#include "tests/support/TestEnvironment.h"

using engine::Texture2D;
using engine::TextureCache;
namespace samples = image_samples;

namespace {

// File lookup that counts whole-file reads per path and can hold reads of one path until
// the test lets them go, so a test knows exactly where the loader thread is.
class CountingFileUtils : public engine_test::InstalledFileUtils<CountingFileUtils>
{
public:
    engine::Data getDataFromFile(const std::string& filename) override
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            ++_reads[filename];
            _changed.notify_all();
            _changed.wait(lock, [&] { return filename != _held; });
        }
        engine::Data data = FileUtilsLinux::getDataFromFile(filename);
        std::lock_guard<std::mutex> lock(_mutex);
        ++_finished[filename];
        return data;
    }

    // Reads of `path` that have returned.
    int finished(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _finished[path];
    }

    int reads(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _reads[path];
    }

    void hold(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held = path;
    }

    void letGo()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held.clear();
        _changed.notify_all();
    }

    // Waits until a read of `path` has begun; false if none comes within a generous bound.
    bool waitForRead(const std::string& path)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _reads[path] > 0; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, int> _reads;
    std::map<std::string, int> _finished;
    std::string _held;
};

struct Callback
{
    int frame;
    Texture2D* texture;
};

class TextureCacheTest : public render_test::GLTest
{
protected:
    void SetUp() override
    {
        render_test::GLTest::SetUp();
        _dir = engine_test::TestEnvironment::instance().makeTempDir("textures");
        writeFile("red.png", samples::encodePng(2, 2, solid(2, 2, 255, 0, 0)));
        writeFile("green.png", samples::encodePng(4, 2, solid(4, 2, 0, 255, 0)));
        writeFile("blue.png", samples::encodePng(1, 1, solid(1, 1, 0, 0, 255)));
        writeFile("broken.png", samples::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
        engine::FileUtilsLinux::setResourceRootOverride(_dir);
        files = CountingFileUtils::install();
        ASSERT_NE(files, nullptr);
        scheduler = engine::Director::getInstance()->getScheduler();
        cache = new TextureCache();
    }

    void TearDown() override
    {
        if (cache)
            cache->release();
        engine::FileUtils::destroyInstance();
        engine::FileUtilsLinux::setResourceRootOverride("");
        render_test::GLTest::TearDown();
    }

    static samples::Bytes solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        // Sized once and filled in place: GCC 12's overflow check misreads growing inserts
        // in optimised builds and fails the Release build.
        samples::Bytes rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (size_t i = 0; i < rows.size(); i += 4) {
            rows[i] = r;
            rows[i + 1] = g;
            rows[i + 2] = b;
            rows[i + 3] = 255;
        }
        return rows;
    }

    void writeFile(const std::string& name, const samples::Bytes& bytes)
    {
        std::ofstream out(_dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string full(const std::string& name) const { return _dir + "/" + name; }

    void step()
    {
        ++_frame;
        scheduler->update(1.0f / 60.0f);
    }

    std::function<void(Texture2D*)> recorder()
    {
        return [this](Texture2D* texture) { calls.push_back({_frame, texture}); };
    }

    // Steps frames until `count` callbacks have arrived (or far more frames than needed).
    void stepUntil(size_t count)
    {
        for (int i = 0; i < 600 && calls.size() < count; ++i) {
            step();
            if (calls.size() < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(calls.size(), count);
    }

    std::string _dir;
    int _frame = 0;
    CountingFileUtils* files = nullptr;
    engine::Scheduler* scheduler = nullptr;
    TextureCache* cache = nullptr;
    std::vector<Callback> calls;
};

// ---- synchronous ----

TEST_F(TextureCacheTest, OnePathRelativeOrFullGivesOneTextureDecodedOnce)
{
    Texture2D* first = cache->addImage("red.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getPixelsWide(), 2);
    EXPECT_EQ(cache->addImage("red.png"), first);
    EXPECT_EQ(cache->addImage(full("red.png")), first);
    EXPECT_EQ(files->reads(full("red.png")), 1);
    EXPECT_EQ(first->getReferenceCount(), 1u); // the cache's own reference
    EXPECT_EQ(cache->getTextureForKey("red.png"), first);
    EXPECT_EQ(cache->getTextureForKey(full("red.png")), first);
    EXPECT_EQ(cache->getTextureForKey("green.png"), nullptr);
}

TEST_F(TextureCacheTest, PrefetchedFileIsDecodedOnceAheadAndUploadedOnFirstUse)
{
    cache->prefetchImage("green.png");
    cache->prefetchImage(full("green.png")); // the same file: one decoding
    cache->prefetchImage("missing.png");     // nothing to read: nothing started
    EXPECT_EQ(cache->getPrefetchedCount(), 1u);
    EXPECT_EQ(cache->getTextureForKey("green.png"), nullptr) << "no texture before it is asked for";
    Texture2D* green = cache->addImage("green.png");
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->getPixelsWide(), 4);
    EXPECT_EQ(green->getPixelsHigh(), 2);
    EXPECT_EQ(files->reads(full("green.png")), 1) << "the file is read once, by the prefetch";
    EXPECT_EQ(cache->getPrefetchedCount(), 0u) << "the decoded pixels are let go once uploaded";
    cache->prefetchImage("green.png");
    EXPECT_EQ(cache->getPrefetchedCount(), 0u) << "a cached file is not decoded again";

    // A prefetch that fails leaves the file to the usual path; one never used is freed with the cache.
    cache->prefetchImage("broken.png");
    EXPECT_FALSE(cache->prefetchedImageDecodes("broken.png")) << "its caller learns it before using it";
    EXPECT_EQ(cache->addImage("broken.png"), nullptr);
    cache->prefetchImage("red.png");
    EXPECT_TRUE(cache->prefetchedImageDecodes(full("red.png")));
    EXPECT_TRUE(cache->prefetchedImageDecodes("blue.png")) << "a file not prefetched is decoded when used";
    EXPECT_EQ(cache->getPrefetchedCount(), 1u);
}

// Opens contexts sharing the test's current one, on whichever thread asks: counts the asks at
// once, then opens only after the test lets it. `canOpen` false: it opens none.
struct SharingOpener
{
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::mutex mutex;
    std::condition_variable asked;
    int opens = 0;
    std::thread::id thread;
    bool canOpen = true;
    // Set: each close waits for `closeGo` (within a generous bound) before it closes.
    bool holdClose = false;
    std::promise<void> closeGo;
    std::shared_future<void> closeAllowed = closeGo.get_future().share();
    std::atomic<bool> closed{false};

    TextureCache::SharedContextOpener opener()
    {
        EGLDisplay display = eglGetCurrentDisplay();
        EGLContext share = eglGetCurrentContext();
        return [this, display, share]() -> std::function<void()> {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++opens;
                thread = std::this_thread::get_id();
                asked.notify_all();
            }
            started.wait();
            if (!canOpen)
                return {};
            EGLContext context = engine::createES2Context(display, share);
            if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
                return {};
            return [this, display, context] {
                if (holdClose)
                    closeAllowed.wait_for(std::chrono::seconds(30));
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                eglDestroyContext(display, context);
                eglReleaseThread();
                closed = true;
            };
        };
    }

    // Waits until a context was asked for; false if none is within a generous bound.
    bool waitForAsk()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return asked.wait_for(lock, std::chrono::seconds(30), [&] { return opens > 0; });
    }
};

// Every pixel of a texture as GL holds it, read through a framebuffer of its own.
std::vector<engine_test::RGBA> texturePixels(GLuint name, int width, int height)
{
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    std::vector<engine_test::RGBA> pixels(static_cast<size_t>(width) * height);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

// With a shared context, a prefetched file's context is asked for as soon as both the file and
// the opener are known, before the file is asked for; its texture comes back before the pixels
// are written (the opener is still held), the main thread never uploads them, and the first bind
// finds them there. Without one (a window's context) the first bind writes them itself. Either
// way the file is read once and the pixels are right.
TEST_F(TextureCacheTest, PrefetchedFileTextureIsReturnedAtOnceAndItsFirstBindFindsThePixels)
{
    struct Case
    {
        const char* name;
        bool canOpen;
        bool openerFirst;
    };
    for (const Case& c : {Case{"opener given after the prefetch", true, false},
                          Case{"opener given before the prefetch", true, true},
                          Case{"no context can be opened", false, false}}) {
        SCOPED_TRACE(c.name);
        TextureCache* own = new TextureCache();
        SharingOpener sharing;
        sharing.canOpen = c.canOpen;
        const int readsBefore = files->reads(full("green.png"));
        if (c.openerFirst)
            own->setSharedContextOpener(sharing.opener());
        own->prefetchImage("green.png");
        if (!c.openerFirst)
            own->setSharedContextOpener(sharing.opener());
        ASSERT_TRUE(sharing.waitForAsk()) << "the context is asked for before the file";
        engine::gles::resetCallCounts();
        engine::ShaderCache::destroyInstance();

        Texture2D* green = own->addImage("green.png");
        ASSERT_NE(green, nullptr);
        EXPECT_EQ(engine::ShaderCache::getInstance()->programCount(), 0u) << "taking the texture links no program";
        EXPECT_EQ(green->getPixelsWide(), 4);
        EXPECT_EQ(green->getPixelsHigh(), 2);
        EXPECT_TRUE(green->isOpaque()) << "the pixels are looked at as an upload would";
        EXPECT_EQ(own->addImage("green.png"), green);
        EXPECT_EQ(engine::gles::callCount(engine::gles::Call::TexImage2D), 0u);
        sharing.go.set_value();

        engine::GL::bindTexture2D(green->getName());
        if (c.canOpen) {
            EXPECT_EQ(engine::gles::callCount(engine::gles::Call::TexImage2D), 0u) << "the main thread uploads nothing";
        }
        for (const engine_test::RGBA& p : texturePixels(green->getName(), 4, 2))
            EXPECT_EQ(engine_test::toString(p), engine_test::toString({0, 255, 0, 255}));
        {
            std::lock_guard<std::mutex> lock(sharing.mutex);
            EXPECT_EQ(sharing.opens, 1);
            EXPECT_NE(sharing.thread, std::this_thread::get_id());
        }
        EXPECT_EQ(files->reads(full("green.png")), readsBefore + 1) << "read once, by the prefetch";

        // A texture never bound is settled when it goes, and a prefetch never taken when the
        // cache goes: nothing leaks or is left waiting.
        own->prefetchImage("red.png");
        ASSERT_NE(own->addImage("red.png"), nullptr);
        own->removeTextureForKey("red.png");
        EXPECT_EQ(own->getTextureForKey("red.png"), nullptr);
        own->prefetchImage("blue.png");
        own->release();
    }
}

// Read-aheads are bounded: past kMaxPrefetches waiting to be taken, a file is left to be
// decoded when it is added, so a program that asks for many holds neither a thread nor the
// pixels of each.
TEST_F(TextureCacheTest, PrefetchesWaitingToBeTakenAreBounded)
{
    const int count = 12;
    for (int i = 0; i < count; ++i)
        writeFile("many" + std::to_string(i) + ".png", samples::encodePng(3, 1, solid(3, 1, 0, 0, uint8_t(i))));
    for (int i = 0; i < count; ++i)
        cache->prefetchImage("many" + std::to_string(i) + ".png");
    EXPECT_EQ(cache->getPrefetchedCount(), TextureCache::kMaxPrefetches);
    int read = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = "many" + std::to_string(i) + ".png";
        EXPECT_TRUE(cache->prefetchedImageDecodes(name)); // waits for those started
        read += files->reads(full(name));
    }
    EXPECT_EQ(read, static_cast<int>(TextureCache::kMaxPrefetches));

    // Taking one makes room for another; every file still gives its texture.
    ASSERT_NE(cache->addImage("many0.png"), nullptr);
    cache->prefetchImage("green.png");
    EXPECT_EQ(cache->getPrefetchedCount(), TextureCache::kMaxPrefetches);
    for (int i = 0; i < count; ++i) {
        Texture2D* texture = cache->addImage("many" + std::to_string(i) + ".png");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getPixelsWide(), 3);
        EXPECT_EQ(files->reads(full("many" + std::to_string(i) + ".png")), 1) << i;
    }
}

// A prefetched image never taken goes with the purges, with the texture its writer named, and a
// later use reads the file again.
TEST_F(TextureCacheTest, PurgesDropPrefetchedImagesNotTaken)
{
    struct Case
    {
        const char* name;
        bool allTextures;
        bool withContext;
    };
    for (const Case& c : {Case{"unused textures", false, false}, Case{"all textures", true, false},
                          Case{"unused textures, written through a shared context", false, true},
                          Case{"all textures, written through a shared context", true, true}}) {
        SCOPED_TRACE(c.name);
        TextureCache* own = new TextureCache();
        SharingOpener sharing;
        if (c.withContext)
            own->setSharedContextOpener(sharing.opener());
        sharing.go.set_value();
        const int readsBefore = files->reads(full("green.png"));
        own->prefetchImage("green.png");
        ASSERT_TRUE(own->prefetchedImageDecodes("green.png"));
        ASSERT_EQ(own->getPrefetchedCount(), 1u);
        if (c.allTextures)
            own->removeAllTextures();
        else
            own->removeUnusedTextures();
        EXPECT_EQ(own->getPrefetchedCount(), 0u);

        Texture2D* green = own->addImage("green.png");
        ASSERT_NE(green, nullptr);
        EXPECT_EQ(files->reads(full("green.png")), readsBefore + 2) << "read again when used";
        for (const engine_test::RGBA& p : texturePixels(green->getName(), 4, 2))
            EXPECT_EQ(engine_test::toString(p), engine_test::toString({0, 255, 0, 255}));
        own->release();
    }
}

// A file replaced after it was read ahead gives its new pixels when it is used, whether the old
// ones were only decoded or already written into a texture through a shared context.
TEST_F(TextureCacheTest, AFileReplacedAfterItsPrefetchGivesItsNewPixels)
{
    for (bool withContext : {false, true}) {
        SCOPED_TRACE(withContext ? "written through a shared context" : "decoded only");
        writeFile("changing.png", samples::encodePng(4, 2, solid(4, 2, 0, 255, 0)));
        TextureCache* own = new TextureCache();
        SharingOpener sharing;
        if (withContext)
            own->setSharedContextOpener(sharing.opener());
        sharing.go.set_value();
        own->prefetchImage("changing.png");
        ASSERT_TRUE(own->prefetchedImageDecodes("changing.png"));
        // Written aside and renamed over it, as an update does.
        writeFile("changing.png.new", samples::encodePng(2, 2, solid(2, 2, 255, 0, 0)));
        ASSERT_EQ(std::rename(full("changing.png.new").c_str(), full("changing.png").c_str()), 0);

        Texture2D* texture = own->addImage("changing.png");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getPixelsWide(), 2);
        EXPECT_EQ(texture->getPixelsHigh(), 2);
        for (const engine_test::RGBA& p : texturePixels(texture->getName(), 2, 2))
            EXPECT_EQ(engine_test::toString(p), engine_test::toString({255, 0, 0, 255}));
        EXPECT_EQ(own->getPrefetchedCount(), 0u);
        own->release();
    }
}

// The writer's context closes after the pixels are in, and the first bind waits only for the
// pixels: closing a context is slow work the first frame has no need of. The cache, when it
// goes, waits for the close.
TEST_F(TextureCacheTest, PrefetchedFilesFirstBindDoesNotWaitForTheWritersContextToClose)
{
    TextureCache* own = new TextureCache();
    SharingOpener sharing;
    sharing.holdClose = true;
    own->setSharedContextOpener(sharing.opener());
    own->prefetchImage("green.png");
    Texture2D* green = own->addImage("green.png");
    ASSERT_NE(green, nullptr);
    sharing.go.set_value();

    engine::gles::resetCallCounts();
    engine::GL::bindTexture2D(green->getName());
    EXPECT_FALSE(sharing.closed) << "the bind came back while the context was still open";
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::TexImage2D), 0u) << "the writer wrote the pixels";
    for (const engine_test::RGBA& p : texturePixels(green->getName(), 4, 2))
        EXPECT_EQ(engine_test::toString(p), engine_test::toString({0, 255, 0, 255}));

    sharing.closeGo.set_value();
    own->release();
    EXPECT_TRUE(sharing.closed) << "the cache waited for the close";
}

TEST_F(TextureCacheTest, FilesThatCannotBecomeTexturesGiveNullAndAreNotCached)
{
    EXPECT_EQ(cache->addImage("missing.png"), nullptr);
    EXPECT_EQ(cache->addImage("broken.png"), nullptr);
    EXPECT_EQ(cache->addImage(""), nullptr);
    EXPECT_EQ(cache->getTextureForKey("broken.png"), nullptr);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
}

TEST_F(TextureCacheTest, ImagesFromMemoryAreCachedUnderTheCallersKey)
{
    auto* image = new engine::Image();
    ASSERT_TRUE(image->initWithRawData(solid(1, 1, 1, 2, 3).data(), 4, 1, 1, 8));
    Texture2D* texture = cache->addImage(image, "glyphs");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(image->getReferenceCount(), 1u); // not retained
    EXPECT_EQ(cache->addImage(image, "glyphs"), texture);
    EXPECT_EQ(cache->addImage(nullptr, "glyphs"), texture);
    EXPECT_EQ(cache->addImage(nullptr, "other"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("glyphs"), texture);
    image->release();
}

TEST_F(TextureCacheTest, RemovalByEitherKeyAndOfUnusedTextures)
{
    Texture2D* red = cache->addImage("red.png");
    Texture2D* green = cache->addImage("green.png");
    Texture2D* blue = cache->addImage("blue.png");
    ASSERT_TRUE(red && green && blue);
    green->retain(); // as a sprite would

    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey("red.png"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("blue.png"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("green.png"), green);
    EXPECT_EQ(green->getReferenceCount(), 2u);

    cache->removeTextureForKey("green.png"); // relative name of a full-path key
    EXPECT_EQ(cache->getTextureForKey("green.png"), nullptr);
    EXPECT_EQ(green->getReferenceCount(), 1u);
    green->release();

    cache->addImage("red.png");
    cache->addImage("blue.png");
    cache->removeAllTextures();
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
}

TEST_F(TextureCacheTest, ReportListsEachTextureAndTheTotal)
{
    Texture2D* green = cache->addImage("green.png");
    ASSERT_NE(green, nullptr);
    const std::string report = cache->getCachedTextureInfo();
    const std::string line = "\"" + full("green.png") + "\" rc=1 id=" + std::to_string(green->getName()) +
                             " 4 x 2 @ 32 bpp => 0 KB\n";
    EXPECT_EQ(report, line + "TextureCache dumpDebugInfo: 1 textures, for 0 KB (0.00 MB)\n");
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");
}

TEST_F(TextureCacheTest, SharedCacheIsTheDirectors)
{
    EXPECT_EQ(TextureCache::getInstance(), engine::Director::getInstance()->getTextureCache());
    EXPECT_NE(TextureCache::getInstance(), nullptr);
}

// ---- asynchronous ----

TEST_F(TextureCacheTest, AsyncRequestForACachedFileCallsBackAtOnce)
{
    Texture2D* red = cache->addImage("red.png");
    cache->addImageAsync("red.png", recorder());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, red);
    EXPECT_EQ(cache->getPendingCount(), 0);
}

TEST_F(TextureCacheTest, ThreeRequestsForOneFileGiveOneTextureOnSuccessiveFramesInOrder)
{
    // A fourth request, for another file, is held in its read: once that read begins the loader
    // has examined the three before it, while the first result still waits for its frame.
    files->hold(full("blue.png"));
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        cache->addImageAsync("green.png", [this, i, &order](Texture2D* t) {
            order.push_back(i);
            calls.push_back({_frame, t});
        });
    cache->addImageAsync("blue.png", [](Texture2D*) {});
    EXPECT_EQ(cache->getPendingCount(), 4);
    ASSERT_TRUE(files->waitForRead(full("blue.png")));

    step(); // the frame that scheduled the upload step does not run it
    EXPECT_TRUE(calls.empty());
    for (int i = 0; i < 3; ++i)
        step();
    files->letGo();

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_NE(calls[0].texture, nullptr);
    EXPECT_EQ(calls[1].texture, calls[0].texture);
    EXPECT_EQ(calls[2].texture, calls[0].texture);
    EXPECT_EQ(calls[1].frame, calls[0].frame + 1);
    EXPECT_EQ(calls[2].frame, calls[1].frame + 1);
    EXPECT_EQ(files->reads(full("green.png")), 1);
    EXPECT_EQ(cache->getTextureForKey("green.png"), calls[0].texture);
    EXPECT_EQ(calls[0].texture->getReferenceCount(), 1u);
}

TEST_F(TextureCacheTest, MissingAndBrokenFilesCallBackWithNullAndTheStepStops)
{
    cache->addImageAsync("missing.png", recorder());
    cache->addImageAsync("broken.png", recorder());
    EXPECT_TRUE(calls.empty()); // answered on later frames, like any request
    stepUntil(2);
    EXPECT_EQ(calls[0].texture, nullptr);
    EXPECT_EQ(calls[1].texture, nullptr);
    EXPECT_EQ(cache->getPendingCount(), 0);
    EXPECT_EQ(files->reads("missing.png"), 0); // never looked up off the main thread
    EXPECT_EQ(cache->getTextureForKey("broken.png"), nullptr);

    // The step is unscheduled: a result that somehow appeared would never be taken now, and
    // a new request schedules it again and is answered.
    cache->addImageAsync("red.png", recorder());
    stepUntil(3);
    EXPECT_NE(calls[2].texture, nullptr);
}

TEST_F(TextureCacheTest, RequestMadeFromACallbackIsAnswered)
{
    cache->addImageAsync("red.png", [this](Texture2D* t) {
        calls.push_back({_frame, t});
        cache->addImageAsync("green.png", recorder());
    });
    stepUntil(2);
    EXPECT_NE(calls[0].texture, nullptr);
    EXPECT_NE(calls[1].texture, nullptr);
    EXPECT_NE(calls[1].texture, calls[0].texture);
    EXPECT_EQ(cache->getPendingCount(), 0);
}

TEST_F(TextureCacheTest, QuittingWithWorkPendingFreesItAndLaterRequestsGetNull)
{
    cache->addImage("blue.png");
    files->hold(full("green.png"));
    cache->addImageAsync("red.png", recorder());
    cache->addImageAsync("green.png", recorder());
    cache->addImageAsync("red.png", recorder());
    ASSERT_TRUE(files->waitForRead(full("green.png")));

    // The loader is inside a decode; the join waits for it, so let it go from elsewhere.
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        files->letGo();
    });
    cache->waitForQuit();
    opener.join();

    // Decoded images that were never uploaded are freed (the leak checker would see them),
    // and nobody is called back from a quitting cache.
    EXPECT_EQ(cache->getPendingCount(), 0);
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_TRUE(calls.empty());

    cache->addImageAsync("green.png", recorder());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, nullptr);
    cache->addImageAsync("blue.png", recorder()); // cached: still answered with the texture
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].texture, cache->getTextureForKey("blue.png"));
    cache->waitForQuit(); // a second stop is harmless
}

// Stopping drops the requests the loader has not started rather than decoding each one only to
// throw it away: it waits for the decode under way alone.
TEST_F(TextureCacheTest, QuittingDropsTheRequestsNotStartedAndWaitsOnlyForTheDecodeUnderWay)
{
    std::vector<std::string> queued;
    for (int i = 0; i < 10; ++i) {
        queued.push_back("queued" + std::to_string(i) + ".png");
        writeFile(queued.back(), samples::encodePng(2, 2, solid(2, 2, 0, 0, 255)));
    }
    files->hold(full("green.png"));
    cache->addImageAsync("green.png", recorder());
    // Each queued callback holds the token; the requests' end lets it go.
    auto token = std::make_shared<int>(0);
    for (const std::string& name : queued)
        cache->addImageAsync(name, [token](Texture2D*) {});
    ASSERT_TRUE(files->waitForRead(full("green.png")));

    std::thread stopper([this] { cache->waitForQuit(); });
    // The decode under way is held, so only dropping can end the queued requests now.
    bool dropped = false;
    for (int i = 0; i < 10000 && !dropped; ++i) {
        dropped = token.use_count() == 1;
        if (!dropped)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    files->letGo();
    stopper.join();

    EXPECT_TRUE(dropped) << "the stop waited to decode requests it then threw away";
    for (const std::string& name : queued)
        EXPECT_EQ(files->reads(full(name)), 0) << name;
    EXPECT_EQ(files->finished(full("green.png")), 1);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(cache->getPendingCount(), 0);
    for (int i = 0; i < 3; ++i)
        step();
    EXPECT_TRUE(calls.empty());
}

TEST_F(TextureCacheTest, StoppedBeforeAnyRequestTheLoaderNeverStarts)
{
    cache->waitForQuit();
    cache->addImageAsync("red.png", recorder());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, nullptr);
    EXPECT_EQ(files->reads(full("red.png")), 0);
    EXPECT_NE(cache->addImage("red.png"), nullptr); // loading on the main thread still works
}

// Stopping waits for a read-ahead under way and keeps its image for addImage; a stopped cache
// reads nothing ahead any more (the file utility may be gone by then).
TEST_F(TextureCacheTest, StoppingWaitsForReadAheadsAndAStoppedCacheStartsNone)
{
    files->hold(full("green.png"));
    cache->prefetchImage("green.png");
    ASSERT_TRUE(files->waitForRead(full("green.png")));
    // Let go a while after the stop begins; a stop that waits returns only after it either way.
    std::thread letGo([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        files->letGo();
    });
    cache->waitForQuit();
    EXPECT_EQ(files->finished(full("green.png")), 1) << "the stop returned with the read still running";
    letGo.join();
    EXPECT_EQ(cache->getPrefetchedCount(), 1u);

    cache->prefetchImage("red.png");
    EXPECT_EQ(cache->getPrefetchedCount(), 1u) << "nothing more is read ahead";
    EXPECT_EQ(files->reads(full("red.png")), 0);
    EXPECT_NE(cache->addImage("green.png"), nullptr);
    EXPECT_EQ(files->reads(full("green.png")), 1) << "the image read ahead is used";
    EXPECT_NE(cache->addImage("red.png"), nullptr);
}

TEST_F(TextureCacheTest, ReleasingTheCacheWithWorkPendingIsClean)
{
    for (const char* name : {"red.png", "green.png", "blue.png", "missing.png"})
        cache->addImageAsync(name, recorder());
    cache->release();
    cache = nullptr;
    for (int i = 0; i < 3; ++i)
        step(); // the released cache's step must be gone from the scheduler
    EXPECT_TRUE(calls.empty());
}

} // namespace
