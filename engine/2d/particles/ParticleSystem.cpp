/*
 * Loads a particle effect from a property-list file or dictionary, emits particles at a steady
 * rate and moves them every frame. initWithFile resolves the path and passes to
 * initWithDictionary, which first calls initWithTotalParticles to allocate and reset, then reads
 * the emitter fields and finds a texture: a named image, a cached embedded one, or one freshly
 * decoded. Once onEnter schedules update, each frame emits through addParticle and initParticle,
 * advances the live particles and removes the dead. Live particles always fill _particles from
 * index 0 to _particleCount, and _totalParticles never exceeds _allocatedParticles.
 */
#include "engine/2d/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "engine/base/Base64.h"
#include "engine/base/EngineContext.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/renderer/ZipUtils.h"

namespace engine {

namespace {

// Degree and radian factors for emit angles, the direction-based spin and the radius-mode
// rotation.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// A value in [-1, 1) from the process-wide generator, so a seeded run repeats exactly.
float randomMinus1To1()
{
    // rand() is scaled by 1/2^31, doubled and shifted down by one, so rand() == 0 gives exactly
    // -1.
    return static_cast<float>(std::rand()) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
}

float clamp01(float v)
{
    // Example: 1.3 becomes 1 and -0.2 becomes 0.
    return std::min(1.0f, std::max(0.0f, v));
}

// Property-list reads: an absent key reads as 0, false or "".
const Value* find(const ValueMap& dict, const char* key)
{
    // The pointer points into dict and is valid only while that map is alive and unchanged.
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

float readFloat(const ValueMap& dict, const char* key)
{
    const Value* v = find(dict, key);
    return v ? v->asFloat() : 0.0f;
}

int readInt(const ValueMap& dict, const char* key)
{
    const Value* v = find(dict, key);
    return v ? v->asInt() : 0;
}

bool readBool(const ValueMap& dict, const char* key)
{
    const Value* v = find(dict, key);
    return v ? v->asBool() : false;
}

std::string readString(const ValueMap& dict, const char* key)
{
    const Value* v = find(dict, key);
    // Unlike the other readers, a key present with a non-string value also reads as "".
    return v && v->getType() == Value::Type::STRING ? v->asString() : std::string();
}

// A number truncated to an unsigned integer; what does not fit (negative, too large, not a
// number) reads as 0.
unsigned truncateToUnsigned(float v)
{
    // The negated comparison also catches NaN, since every comparison with NaN is false; 2^32 is
    // the first value that no longer fits. Example: 770.0 gives 770, and both -1 and 5e9 give 0.
    if (!(v >= 0.0f) || v >= 4294967296.0f)
        return 0;
    return static_cast<unsigned>(v);
}

// Particles per second that spend the whole capacity over one life. A life of 0 (or less)
// has no such rate: nothing is emitted rather than dividing by zero.
float emissionRateFor(int totalParticles, float life)
{
    // Example: 100 particles with a life of 2 seconds give 50 per second.
    return life > 0.0f ? static_cast<float>(totalParticles) / life : 0.0f;
}

// Holds a reference for the length of a scope.
class RetainScope
{
public:
    // The reference must be non-null; it is retained here and released exactly once in the
    // destructor.
    explicit RetainScope(Ref* ref) : _ref(ref) { _ref->retain(); }
    ~RetainScope() { _ref->release(); }
    RetainScope(const RetainScope&) = delete;
    RetainScope& operator=(const RetainScope&) = delete;

private:
    Ref* _ref;
};

} // namespace

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem()
{
    // The array comes from calloc, so it is released with free; the texture drops the reference
    // that setTexture took.
    std::free(_particles);
    _particles = nullptr;
    if (_texture)
        _texture->release();
}

// ---- set-up ----

bool ParticleSystem::allocateParticles(int count)
{
    // At least one slot is allocated, so a count of 0 still yields a zeroed, non-null array. The
    // old array is freed only after the new one exists, so a failure leaves it in place.
    auto* particles = static_cast<Particle*>(std::calloc(static_cast<size_t>(std::max(count, 1)), sizeof(Particle)));
    if (!particles)
        return false;
    std::free(_particles);
    _particles = particles;
    return true;
}

bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    // A negative count or one above MAX_TOTAL_PARTICLES fails before any memory is touched.
    if (numberOfParticles < 0 || numberOfParticles > MAX_TOTAL_PARTICLES) {
        log("ParticleSystem: %d particles is outside 0..%d", numberOfParticles, MAX_TOTAL_PARTICLES);
        return false;
    }
    if (!allocateParticles(numberOfParticles)) {
        log("ParticleSystem: not enough memory for %d particles", numberOfParticles);
        return false;
    }
    // Both the active limit and the capacity start at the requested count; setTotalParticles can
    // later only lower the limit within this capacity.
    _totalParticles = numberOfParticles;
    _allocatedParticles = numberOfParticles;
    _particleCount = 0;
    _particleIdx = 0;
    _isActive = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _positionType = PositionType::FREE;
    _emitterMode = Mode::GRAVITY;
    _isAutoRemoveOnFinish = false;
    _transformSystemDirty = false;
    return true;
}

bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files)
        return false;
    // The full path is kept because it later serves as the cache key of an embedded texture and
    // names the effect in log messages.
    _plistFile = files->fullPathForFilename(plistFile);
    const ValueMap dict = files->getValueMapFromFile(_plistFile);
    // A missing or unreadable list gives no dictionary at all: that is a failure, not an
    // empty system.
    if (dict.empty()) {
        log("ParticleSystem: cannot read the particle list %s", plistFile.c_str());
        return false;
    }
    // The directory comes from the name as given, not from the full path. Example: "fx/fire.plist"
    // gives "fx/", and "fire.plist" gives "".
    const size_t slash = plistFile.rfind('/');
    const std::string dirname = slash == std::string::npos ? std::string() : plistFile.substr(0, slash + 1);
    return initWithDictionary(dict, dirname);
}

bool ParticleSystem::initWithDictionary(const ValueMap& dictionary)
{
    // With an empty directory, texture names are used exactly as the list spells them.
    return initWithDictionary(dictionary, "");
}

bool ParticleSystem::initWithDictionary(const ValueMap& dict, const std::string& dirname)
{
    // An absent maxParticles reads as 0, which still succeeds with no room to emit; a negative
    // value fails. This call resets the blend function, position type and mode before the fields
    // below overwrite them.
    if (!initWithTotalParticles(readInt(dict, "maxParticles")))
        return false;

    _configName = readString(dict, "configName");
    // A config name changes the parsing: the blend source is truncated from a float, the
    // radius-mode values are read as integers, and yCoordFlipped is read at the end.
    const bool config = !_configName.empty();

    _angle = readFloat(dict, "angle");
    _angleVar = readFloat(dict, "angleVariance");
    _duration = readFloat(dict, "duration");

    // Example: with a config name, a blendFuncSource of 770.0 becomes 770; a negative or
    // non-numeric value becomes 0.
    _blendFunc.src = config ? truncateToUnsigned(readFloat(dict, "blendFuncSource"))
                            : static_cast<GLenum>(readInt(dict, "blendFuncSource"));
    _blendFunc.dst = static_cast<GLenum>(readInt(dict, "blendFuncDestination"));

    _startColor = Color4F(readFloat(dict, "startColorRed"), readFloat(dict, "startColorGreen"),
                          readFloat(dict, "startColorBlue"), readFloat(dict, "startColorAlpha"));
    _startColorVar = Color4F(readFloat(dict, "startColorVarianceRed"), readFloat(dict, "startColorVarianceGreen"),
                             readFloat(dict, "startColorVarianceBlue"), readFloat(dict, "startColorVarianceAlpha"));
    _endColor = Color4F(readFloat(dict, "finishColorRed"), readFloat(dict, "finishColorGreen"),
                        readFloat(dict, "finishColorBlue"), readFloat(dict, "finishColorAlpha"));
    _endColorVar = Color4F(readFloat(dict, "finishColorVarianceRed"), readFloat(dict, "finishColorVarianceGreen"),
                           readFloat(dict, "finishColorVarianceBlue"), readFloat(dict, "finishColorVarianceAlpha"));

    _startSize = readFloat(dict, "startParticleSize");
    _startSizeVar = readFloat(dict, "startParticleSizeVariance");
    _endSize = readFloat(dict, "finishParticleSize");
    _endSizeVar = readFloat(dict, "finishParticleSizeVariance");

    // The list's source position places the node itself.
    setPosition(readFloat(dict, "sourcePositionx"), readFloat(dict, "sourcePositiony"));
    _posVar = Point(readFloat(dict, "sourcePositionVariancex"), readFloat(dict, "sourcePositionVariancey"));

    _startSpin = readFloat(dict, "rotationStart");
    _startSpinVar = readFloat(dict, "rotationStartVariance");
    _endSpin = readFloat(dict, "rotationEnd");
    _endSpinVar = readFloat(dict, "rotationEndVariance");

    // An absent emitterType reads as 0. An unknown type fails after the fields above are already
    // set, so they stay as read.
    const int emitterType = readInt(dict, "emitterType");
    if (emitterType == static_cast<int>(Mode::GRAVITY)) {
        _emitterMode = Mode::GRAVITY;
        _modeA.gravity = Point(readFloat(dict, "gravityx"), readFloat(dict, "gravityy"));
        _modeA.speed = readFloat(dict, "speed");
        _modeA.speedVar = readFloat(dict, "speedVariance");
        _modeA.radialAccel = readFloat(dict, "radialAcceleration");
        _modeA.radialAccelVar = readFloat(dict, "radialAccelVariance");
        _modeA.tangentialAccel = readFloat(dict, "tangentialAcceleration");
        _modeA.tangentialAccelVar = readFloat(dict, "tangentialAccelVariance");
        _modeA.rotationIsDir = readBool(dict, "rotationIsDir");
    } else if (emitterType == static_cast<int>(Mode::RADIUS)) {
        _emitterMode = Mode::RADIUS;
        _modeB.startRadius = config ? static_cast<float>(readInt(dict, "maxRadius")) : readFloat(dict, "maxRadius");
        _modeB.startRadiusVar = readFloat(dict, "maxRadiusVariance");
        _modeB.endRadius = config ? static_cast<float>(readInt(dict, "minRadius")) : readFloat(dict, "minRadius");
        _modeB.endRadiusVar = readFloat(dict, "minRadiusVariance");
        _modeB.rotatePerSecond =
            config ? static_cast<float>(readInt(dict, "rotatePerSecond")) : readFloat(dict, "rotatePerSecond");
        _modeB.rotatePerSecondVar = readFloat(dict, "rotatePerSecondVariance");
    } else {
        log("ParticleSystem: unknown emitter type %d", emitterType);
        return false;
    }

    _life = readFloat(dict, "particleLifespan");
    _lifeVar = readFloat(dict, "particleLifespanVariance");
    // The rate follows from the life just read, so it must come after it; a life of 0 leaves the
    // rate at 0, and update then emits nothing.
    _emissionRate = emissionRateFor(_totalParticles, _life);

    // ---- texture ----
    _opacityModifyRGB = false;

    std::string textureName = readString(dict, "textureFileName");
    const size_t slash = textureName.rfind('/');
    // Example with dirname "fx/": "old/dir/fire.png" becomes "fx/fire.png", and "fx/fire.png" is
    // left as it is. With an empty dirname the name is never changed.
    if (slash != std::string::npos) {
        // A path saved on another machine: keep only its file name, beside the list.
        const std::string textureDir = textureName.substr(0, slash + 1);
        if (!dirname.empty() && dirname != textureDir)
            textureName = dirname + textureName.substr(slash + 1);
    } else if (!dirname.empty() && !textureName.empty()) {
        // Example: "fire.png" next to "fx/fire.plist" becomes "fx/fire.png".
        textureName = dirname + textureName;
    }

    Texture2D* texture = nullptr;
    if (!textureName.empty()) {
        FileUtils* files = FileUtils::getInstance();
        // A missing file is expected when the image is embedded: no popup for it.
        const bool notify = files ? files->isPopupNotify() : false;
        if (files)
            files->setPopupNotify(false);
        texture = EngineContext::get()->getTextureCache()->addImage(textureName);
        if (files)
            files->setPopupNotify(notify);
        if (texture)
            setTexture(texture);
    }
    // An embedded image is decoded once per list file: later systems of the same list find
    // it cached under the list's path.
    const Value* embedded = find(dict, "textureImageData");
    const bool hasEmbedded = embedded && embedded->getType() == Value::Type::STRING;
    if (!texture && hasEmbedded && !_plistFile.empty()) {
        // The lookup key is the list path under which loadEmbeddedTexture caches its decoded
        // image.
        texture = EngineContext::get()->getTextureCache()->getTextureForKey(_plistFile);
        if (texture)
            setTexture(texture);
    }
    if (!texture && hasEmbedded) {
        const std::string imageData = embedded->asString();
        // An empty embedded string is neither decoded nor treated as a failure.
        if (!imageData.empty() && !loadEmbeddedTexture(imageData))
            return false;
    }
    // Without its image an effect would be drawn as squares of no picture: it is left out, and
    // the image named once in the log (an effect is made again and again).
    if (!texture && !hasEmbedded && !textureName.empty()) {
        // The set is function-local and static, so it is shared by every particle system for the
        // life of the process.
        static std::set<std::string> named;
        if (named.insert(textureName).second)
            log("ParticleSystem: the image '%s' of the effect '%s' is missing or damaged: the effect is left out",
                textureName.c_str(), _plistFile.empty() ? "(a dictionary)" : _plistFile.c_str());
        // The init fails each time, even when the name was already logged.
        return false;
    }

    if (config)
        _yCoordFlipped = readInt(dict, "yCoordFlipped");
    return true;
}

bool ParticleSystem::loadEmbeddedTexture(const std::string& base64Text)
{
    // The check keeps the length's cast to unsigned int below from cutting off high bits.
    if (base64Text.size() > 0xFFFFFFFFu) {
        log("ParticleSystem: embedded image data too long");
        return false;
    }
    unsigned char* compressed = nullptr;
    const int compressedLength = base64Decode(reinterpret_cast<const unsigned char*>(base64Text.data()),
                                              static_cast<unsigned int>(base64Text.size()), &compressed);
    if (compressedLength <= 0) {
        // The decode buffer is freed on the failure path as well; free on null does nothing.
        std::free(compressed);
        log("ParticleSystem: embedded image data is not base64");
        return false;
    }

    unsigned char* deflated = nullptr;
    const ssize_t deflatedLength = ZipUtils::inflateMemory(compressed, compressedLength, &deflated);
    // The compressed bytes are no longer needed once inflation has been tried, whatever its
    // result.
    std::free(compressed);
    if (deflatedLength <= 0 || !deflated) {
        std::free(deflated);
        log("ParticleSystem: embedded image data does not inflate");
        return false;
    }

    auto* image = new Image();
    const bool decoded = image->initWithImageData(deflated, deflatedLength);
    std::free(deflated);
    if (!decoded) {
        // The image is released on every path once it is no longer needed, here and further down.
        image->release();
        log("ParticleSystem: embedded image data is not an image");
        return false;
    }

    // Each list's image is cached under the list's own path, so two lists with different
    // images never share one texture. A list given as a dictionary has no path: its texture
    // is its own and not cached.
    Texture2D* texture = nullptr;
    if (!_plistFile.empty()) {
        // The cache owns this texture, and setTexture takes the system's own reference.
        texture = EngineContext::get()->getTextureCache()->addImage(image, _plistFile);
        if (texture)
            setTexture(texture);
    } else {
        texture = new Texture2D();
        if (texture->initWithImage(image))
            setTexture(texture);
        else
            log("ParticleSystem: the embedded image cannot be made a texture");
        // The reference from construction is dropped, so on success the system holds the texture
        // through setTexture alone. The result then reads _texture, which holds whatever texture
        // was set before if initWithImage failed.
        texture->release();
        texture = _texture;
    }
    image->release();
    return texture != nullptr;
}

// ---- emission ----

bool ParticleSystem::addParticle()
{
    // Greater too: the capacity may have been lowered below the live count.
    if (_particleCount >= _totalParticles)
        return false;
    // Writing into the slot at _particleCount and then counting it keeps the live particles packed
    // at the front.
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

void ParticleSystem::initParticle(Particle* particle)
{
    // Example: a life of 1, a variance of 2 and a random value of -0.8 give 1 - 1.6 = -0.6,
    // clamped to 0.
    particle->timeToLive = std::max(0.0f, _life + _lifeVar * randomMinus1To1());
    // A particle without life dies in its first update; it changes nothing until then,
    // rather than dividing by its zero life.
    const float ttl = particle->timeToLive;
    // Example: a change of 0.5 over a life of 2 seconds gives 0.25 per second.
    auto perSecond = [ttl](float change) { return ttl > 0.0f ? change / ttl : 0.0f; };

    particle->pos.x = _sourcePosition.x + _posVar.x * randomMinus1To1();
    particle->pos.y = _sourcePosition.y + _posVar.y * randomMinus1To1();

    Color4F start;
    // Each start and end channel is clamped to [0, 1] before the per-second change is worked out.
    start.r = clamp01(_startColor.r + _startColorVar.r * randomMinus1To1());
    start.g = clamp01(_startColor.g + _startColorVar.g * randomMinus1To1());
    start.b = clamp01(_startColor.b + _startColorVar.b * randomMinus1To1());
    start.a = clamp01(_startColor.a + _startColorVar.a * randomMinus1To1());
    Color4F end;
    end.r = clamp01(_endColor.r + _endColorVar.r * randomMinus1To1());
    end.g = clamp01(_endColor.g + _endColorVar.g * randomMinus1To1());
    end.b = clamp01(_endColor.b + _endColorVar.b * randomMinus1To1());
    end.a = clamp01(_endColor.a + _endColorVar.a * randomMinus1To1());
    particle->color = start;
    particle->deltaColor = Color4F(perSecond(end.r - start.r), perSecond(end.g - start.g),
                                   perSecond(end.b - start.b), perSecond(end.a - start.a));

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * randomMinus1To1());
    particle->size = startSize;
    // The sentinel keeps the size constant. Otherwise, with a start of 10, an end of 30 and a life
    // of 2, deltaSize is 10 per second.
    if (_endSize == START_SIZE_EQUAL_TO_END_SIZE) {
        particle->deltaSize = 0.0f;
    } else {
        const float endSize = std::max(0.0f, _endSize + _endSizeVar * randomMinus1To1());
        particle->deltaSize = perSecond(endSize - startSize);
    }

    const float startSpin = _startSpin + _startSpinVar * randomMinus1To1();
    const float endSpin = _endSpin + _endSpinVar * randomMinus1To1();
    particle->rotation = startSpin;
    particle->deltaRotation = perSecond(endSpin - startSpin);

    // startPos records where the emitter was at birth, by the same rule update uses for the
    // current position. GROUPED leaves it as it is, and update ignores it in that mode.
    if (_positionType == PositionType::FREE)
        particle->startPos = convertToWorldSpace(Point::ZERO);
    else if (_positionType == PositionType::RELATIVE)
        particle->startPos = _position;

    const float a = (_angle + _angleVar * randomMinus1To1()) * kDegreesToRadians;

    if (_emitterMode == Mode::GRAVITY) {
        const float speed = _modeA.speed + _modeA.speedVar * randomMinus1To1();
        // A unit vector at the emit angle times the speed. Example: 90 degrees and a speed of 100
        // give about (0, 100).
        particle->modeA.dir = Point(std::cos(a), std::sin(a)) * speed;
        particle->modeA.radialAccel = _modeA.radialAccel + _modeA.radialAccelVar * randomMinus1To1();
        particle->modeA.tangentialAccel = _modeA.tangentialAccel + _modeA.tangentialAccelVar * randomMinus1To1();
        if (_modeA.rotationIsDir)
            particle->rotation = -std::atan2(particle->modeA.dir.y, particle->modeA.dir.x) * kRadiansToDegrees;
    } else {
        const float startRadius = _modeB.startRadius + _modeB.startRadiusVar * randomMinus1To1();
        const float endRadius = _modeB.endRadius + _modeB.endRadiusVar * randomMinus1To1();
        particle->modeB.radius = startRadius;
        particle->modeB.deltaRadius =
            _modeB.endRadius == START_RADIUS_EQUAL_TO_END_RADIUS ? 0.0f : perSecond(endRadius - startRadius);
        particle->modeB.angle = a;
        particle->modeB.degreesPerSecond =
            (_modeB.rotatePerSecond + _modeB.rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

void ParticleSystem::stopSystem()
{
    _isActive = false;
    // Setting the elapsed time to the duration and clearing the counter stops emission; live
    // particles go on until their lives end.
    _elapsed = _duration;
    _emitCounter = 0.0f;
}

void ParticleSystem::resetSystem()
{
    _isActive = true;
    _elapsed = 0.0f;
    for (int i = 0; i < _particleCount; ++i)
        _particles[i].timeToLive = 0.0f;
}

// ---- per frame ----

void ParticleSystem::update(float dt)
{
    // Removing itself from its parent below may drop the last other reference.
    RetainScope keepAlive(this);

    // A rate of 0 skips emission entirely, which avoids dividing by zero below.
    if (_isActive && _emissionRate != 0.0f) {
        // Seconds per particle. Example: a rate of 50 gives 0.02; a frame of 0.05 from an empty
        // counter emits two particles and carries 0.01.
        const float rate = 1.0f / _emissionRate;
        // Time builds up only while there is room, so a full system does not store a burst to
        // release later.
        if (_particleCount < _totalParticles) {
            _emitCounter += dt;
            while (_particleCount < _totalParticles && _emitCounter > rate) {
                addParticle();
                _emitCounter -= rate;
            }
        }
        _elapsed += dt;
        // Once the elapsed time passes a finite duration, emission stops for good until
        // resetSystem.
        if (_duration != DURATION_INFINITY && _duration < _elapsed)
            stopSystem();
    }

    _particleIdx = 0;

    // The same position rule as startPos in initParticle, so the two can be subtracted below.
    Point currentPosition;
    if (_positionType == PositionType::FREE)
        currentPosition = convertToWorldSpace(Point::ZERO);
    else if (_positionType == PositionType::RELATIVE)
        currentPosition = _position;

    // Only a list loaded with a config name moves gravity particles backwards.
    const float moveDt = (!_configName.empty() && _yCoordFlipped != -1) ? -dt : dt;

    while (_particleIdx < _particleCount) {
        Particle* p = &_particles[_particleIdx];
        p->timeToLive -= dt;

        if (p->timeToLive > 0.0f) {
            if (_emitterMode == Mode::GRAVITY) {
                Point radial;
                if (p->pos.x != 0.0f || p->pos.y != 0.0f) {
                    const float length = std::sqrt(p->pos.x * p->pos.x + p->pos.y * p->pos.y);
                    // A particle at the origin keeps a default-constructed radial, and its radial
                    // and tangential accelerations come from that value.
                    radial = length == 0.0f ? Point(1.0f, 0.0f) : p->pos / length;
                }
                // The radial direction turned by 90 degrees, scaled by the particle's tangential
                // acceleration.
                const Point tangential = Point(-radial.y, radial.x) * p->modeA.tangentialAccel;
                radial = radial * p->modeA.radialAccel;
                p->modeA.dir = p->modeA.dir + (radial + tangential + _modeA.gravity) * dt;
                p->pos = p->pos + p->modeA.dir * moveDt;
            } else {
                p->modeB.angle += p->modeB.degreesPerSecond * dt;
                p->modeB.radius += p->modeB.deltaRadius * dt;
                // Example: an angle of 0 and a radius of 50 place the particle at (-50, 0) from
                // the emitter.
                p->pos.x = -std::cos(p->modeB.angle) * p->modeB.radius;
                p->pos.y = -std::sin(p->modeB.angle) * p->modeB.radius;
                if (_yCoordFlipped == 1)
                    p->pos.y = -p->pos.y;
            }

            p->color.r += p->deltaColor.r * dt;
            p->color.g += p->deltaColor.g * dt;
            p->color.b += p->deltaColor.b * dt;
            p->color.a += p->deltaColor.a * dt;
            // Size is clamped at zero at each step; colour channels are not clamped here.
            p->size = std::max(0.0f, p->size + p->deltaSize * dt);
            p->rotation += p->deltaRotation * dt;

            Point newPosition = p->pos;
            // Example: born at startPos (100, 0) with the emitter now at (150, 0), pos (10, 0) is
            // drawn at (-40, 0). The particle stays put in the world while the node moves. GROUPED
            // particles move with the node.
            if (_positionType != PositionType::GROUPED)
                newPosition = p->pos - (currentPosition - p->startPos);
            updateQuadWithParticle(p, newPosition);
            ++_particleIdx;
        } else {
            // Keep the live ones packed at the front.
            const int last = _particleCount - 1;
            if (_particleIdx != last)
                _particles[_particleIdx] = _particles[last];
            --_particleCount;
        }
    }

    // Only once nothing is left to show and nothing more will come.
    if (_isAutoRemoveOnFinish && !_isActive && _particleCount == 0) {
        // The update is unscheduled before removal, and the early return skips postStep for a
        // system that has left its parent.
        unscheduleUpdate();
        if (_parent)
            _parent->removeChild(this, true);
        return;
    }

    // Cleared once per frame after the particles move; the scale and rotation setters set it
    // again.
    _transformSystemDirty = false;
    if (_visible)
        postStep();
}

// ---- blending and texture ----

void ParticleSystem::setTexture(Texture2D* texture)
{
    if (_texture == texture)
        return;
    // The new texture is retained before the old one is released, and the blend function is then
    // recomputed for the new texture.
    if (texture)
        texture->retain();
    if (_texture)
        _texture->release();
    _texture = texture;
    updateBlendFunc();
}

void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc)
{
    // Only a real change triggers the recomputation against the texture.
    if (_blendFunc != blendFunc) {
        _blendFunc = blendFunc;
        updateBlendFunc();
    }
}

void ParticleSystem::updateBlendFunc()
{
    // Without a texture the blend function is left exactly as set.
    if (!_texture)
        return;
    const bool premultiplied = _texture->hasPremultipliedAlpha();
    _opacityModifyRGB = false;
    // Premultiplied blending is kept, and the opacity flag set, only for a premultiplied texture;
    // otherwise it falls back to non-premultiplied. Other blend functions are left alone with the
    // flag false.
    if (_blendFunc == BlendFunc::ALPHA_PREMULTIPLIED) {
        if (premultiplied)
            _opacityModifyRGB = true;
        else
            _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

bool ParticleSystem::isBlendAdditive() const
{
    // Additive means a source of GL_SRC_ALPHA and a destination of GL_ONE, whatever else set them.
    return _blendFunc.src == GL_SRC_ALPHA && _blendFunc.dst == GL_ONE;
}

void ParticleSystem::setBlendAdditive(bool additive)
{
    // Turning additive off picks the alpha blend by the texture's alpha, or premultiplied with no
    // texture. It does not call updateBlendFunc, so _opacityModifyRGB keeps its value.
    if (additive)
        _blendFunc = BlendFunc::ADDITIVE;
    else if (_texture && !_texture->hasPremultipliedAlpha())
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    else
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
}

void ParticleSystem::setTotalParticles(int totalParticles)
{
    // The limit can never grow past the capacity fixed at init. Lowering it below the live count
    // stops emission, and the extra particles live until they die.
    if (totalParticles < 0 || totalParticles > _allocatedParticles) {
        log("ParticleSystem: %d particles is outside the %d allocated", totalParticles, _allocatedParticles);
        return;
    }
    _totalParticles = totalParticles;
}

// ---- Node ----

void ParticleSystem::setScale(float s)
{
    // Each scale and rotation setter marks the system transform dirty before it hands the change
    // to Node.
    _transformSystemDirty = true;
    Node::setScale(s);
}

void ParticleSystem::setScale(float scaleX, float scaleY)
{
    _transformSystemDirty = true;
    Node::setScale(scaleX, scaleY);
}

void ParticleSystem::setScaleX(float newScaleX)
{
    _transformSystemDirty = true;
    Node::setScaleX(newScaleX);
}

void ParticleSystem::setScaleY(float newScaleY)
{
    _transformSystemDirty = true;
    Node::setScaleY(newScaleY);
}

void ParticleSystem::setRotation(float newRotation)
{
    _transformSystemDirty = true;
    Node::setRotation(newRotation);
}

void ParticleSystem::onEnter()
{
    Node::onEnter();
    // The per-frame update runs only while the node is on stage; onExit unschedules it before
    // Node::onExit.
    scheduleUpdateWithPriority(1);
}

void ParticleSystem::onExit()
{
    unscheduleUpdate();
    Node::onExit();
}

} // namespace engine
