// The sound players, heard through what the SDL device really plays (the
// sound module's watcher sees every buffer; SDL's disk driver plays faster
// than real time, its dummy driver in real time). While the device fills a
// buffer, this program's own allocator, file, lock and scheduling functions
// note any call: the device's thread may only copy and mix.
#include "AudioOutput.h"
#include "Failure.h"
#include "MidiSong.h"
#include "SoundModule.h"
#include "SoundPlayer.h"
#include "SoundFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <SDL.h>

#include <array>
#include <cstdarg>
#include <dlfcn.h>
#include <semaphore.h>
#include <string_view>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace fixtures;
using sound::Stream::Clicks;
using sound::Stream::Music;
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <thread>
#include <utility>

// Set on the device's thread from the moment it asks for a buffer until the
// buffer is filled; the first call made meanwhile that may wait, allocate or
// touch a file is kept here.
thread_local bool fillingBuffer = false;
std::atomic<const char *> callWhileFilling{nullptr};
// Soundfont files opened so far, by anyone.
std::atomic<int> soundFontOpens{0};
// The next mutex that a thread marked so locks is held back until it has been
// freed (the lock is then not made), or for five seconds.
thread_local bool holdNextLock = false;
std::atomic<void *> heldLock{nullptr};
std::atomic<bool> heldLockFreed{false};

namespace {

void noteCall(const char *name)
{
    const char *none = nullptr;
    if (fillingBuffer)
        callWhileFilling.compare_exchange_strong(none, name);
}

void noteOpen(const char *path)
{
    noteCall("open");
    const std::string_view name(path != nullptr ? path : "");
    if (name.ends_with(".sf2") || name.ends_with(".sf3"))
        ++soundFontOpens;
}

// The C library's own function of that name, looked up once.
template <class Function> Function next(std::atomic<Function> &known, const char *name)
{
    Function function = known.load(std::memory_order_relaxed);
    if (function == nullptr) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        known.store(function, std::memory_order_relaxed);
    }
    return function;
}

// Notes the call, then makes it with the library's own function.
template <class Result, class... Arguments>
Result passOn(const char *name, std::atomic<Result (*)(Arguments...)> &known, Arguments... arguments)
{
    noteCall(name);
    return next(known, name)(arguments...);
}

int openFile(int folder, const char *path, int flags, mode_t mode)
{
    noteOpen(path);
    return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}

} // namespace

// The program's own definitions come before the C library's for every library
// it loads, the sound module included.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
ssize_t __read(int, void *, std::size_t);
ssize_t __pread64(int, void *, std::size_t, off_t);
FILE *_IO_fopen(const char *, const char *);

void *malloc(std::size_t size)
{
    noteCall("malloc");
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size)
{
    noteCall("calloc");
    return __libc_calloc(count, size);
}
void *realloc(void *memory, std::size_t size)
{
    noteCall("realloc");
    return __libc_realloc(memory, size);
}
void free(void *memory)
{
    noteCall("free");
    if (memory != nullptr && memory == heldLock.load())
        heldLockFreed = true;
    __libc_free(memory);
}
void *memalign(std::size_t alignment, std::size_t size)
{
    noteCall("memalign");
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteCall("aligned_alloc");
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **memory, std::size_t alignment, std::size_t size)
{
    noteCall("posix_memalign");
    *memory = __libc_memalign(alignment, size);
    return *memory != nullptr ? 0 : ENOMEM;
}
int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    return openFile(AT_FDCWD, path, flags, mode);
}
int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    return openFile(AT_FDCWD, path, flags, mode);
}
int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    return openFile(folder, path, flags, mode);
}
FILE *fopen(const char *path, const char *mode)
{
    noteOpen(path);
    return _IO_fopen(path, mode);
}
FILE *fopen64(const char *path, const char *mode)
{
    noteOpen(path);
    return _IO_fopen(path, mode);
}
ssize_t read(int file, void *buffer, std::size_t count)
{
    noteCall("read");
    return __read(file, buffer, count);
}
ssize_t pread(int file, void *buffer, std::size_t count, off_t offset)
{
    noteCall("pread");
    return __pread64(file, buffer, count, offset);
}
ssize_t pread64(int file, void *buffer, std::size_t count, off_t offset)
{
    noteCall("pread64");
    return __pread64(file, buffer, count, offset);
}
int pthread_mutex_lock(pthread_mutex_t *mutex)
{
    if (std::exchange(holdNextLock, false)) {
        heldLock = mutex;
        for (int wait = 0; wait < 1000 && !heldLockFreed; ++wait)
            usleep(5000);
        if (heldLockFreed)
            return 0;
    }
    static std::atomic<int (*)(pthread_mutex_t *)> known{nullptr};
    return passOn("pthread_mutex_lock", known, mutex);
}
int pthread_mutex_trylock(pthread_mutex_t *mutex)
{
    static std::atomic<int (*)(pthread_mutex_t *)> known{nullptr};
    return passOn("pthread_mutex_trylock", known, mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t *lock)
{
    static std::atomic<int (*)(pthread_rwlock_t *)> known{nullptr};
    return passOn("pthread_rwlock_rdlock", known, lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t *lock)
{
    static std::atomic<int (*)(pthread_rwlock_t *)> known{nullptr};
    return passOn("pthread_rwlock_wrlock", known, lock);
}
int sem_wait(sem_t *semaphore)
{
    static std::atomic<int (*)(sem_t *)> known{nullptr};
    return passOn("sem_wait", known, semaphore);
}
void g_mutex_lock(void *mutex)
{
    static std::atomic<void (*)(void *)> known{nullptr};
    passOn("g_mutex_lock", known, mutex);
}
void g_rec_mutex_lock(void *mutex)
{
    static std::atomic<void (*)(void *)> known{nullptr};
    passOn("g_rec_mutex_lock", known, mutex);
}
int pthread_setschedparam(pthread_t thread, int policy, const sched_param *parameters) noexcept
{
    static std::atomic<int (*)(pthread_t, int, const sched_param *)> known{nullptr};
    return passOn("pthread_setschedparam", known, thread, policy, parameters);
}
int sched_setscheduler(pid_t thread, int policy, const sched_param *parameters) noexcept
{
    static std::atomic<int (*)(pid_t, int, const sched_param *)> known{nullptr};
    return passOn("sched_setscheduler", known, thread, policy, parameters);
}
int setpriority(__priority_which_t which, id_t who, int priority) noexcept
{
    static std::atomic<int (*)(__priority_which_t, id_t, int)> known{nullptr};
    return passOn("setpriority", known, which, who, priority);
}
}

namespace {

constexpr int quietTimeoutMs = 10000;

// Every mixed frame's loudness, kept per buffer and per stream (each stream's
// frames counted on their own): where the buffer starts and which of its
// frames are loud. It also marks a device's thread while a buffer is being
// filled.
class Mixdown : public sound::StreamWatcher {
public:
    struct Span {
        long first;
        long last;
    };

    // Listens to the output through the devices' closing and reopening.
    void attach()
    {
        sound::SoundModule *module = sound::soundModule();
        QVERIFY(module != nullptr);
        module->watch(nullptr);
        for (Track &track : tracks_)
            track.reset();
        module->watch(this);
    }

    void before() noexcept override { fillingBuffer = true; }
    void heard(sound::Stream stream, const std::int16_t *frames, int count) noexcept override
    {
        fillingBuffer = false;
        tracks_[std::size_t(stream)].add(frames, count);
    }

    long frames(sound::Stream stream) const { return track(stream).frames.load(); }

    // The loud frames mixed from frame `from` (a value of frames() read earlier) on.
    std::optional<Span> loudSpan(sound::Stream stream, long from = 0) const
    {
        std::optional<Span> span;
        track(stream).forBuffers(from, [&](const Buffer &buffer) {
            if (buffer.firstLoud < 0)
                return;
            if (!span)
                span = Span{buffer.firstLoud, buffer.lastLoud};
            span->last = buffer.lastLoud;
        });
        return span;
    }

    // Stretches of 5 ms or more of exact silence between loud frames: a
    // device that stopped, a ring that ran dry.
    int gaps(sound::Stream stream) const { return track(stream).gaps.load(); }

    static double seconds(const Span &span) { return double(span.last - span.first) / sound::OutputRate; }

private:
    struct Buffer {
        long start;
        long frames;
        long firstLoud; // -1 for a quiet buffer
        long lastLoud;
    };

    // Written by the thread of the stream's device, one device at a time.
    struct Track {
        void reset()
        {
            count = 0;
            frames = 0;
            gaps = 0;
            heardLoud = false;
            silentRun = 0;
            longestSilence = 0;
        }

        template <class F> void forBuffers(long from, F each) const
        {
            const std::size_t known = count.load(std::memory_order_acquire);
            for (std::size_t i = 0; i < known; ++i) {
                if (buffers[i].start >= from)
                    each(buffers[i]);
            }
        }

        void add(const std::int16_t *samples, long frameCount) noexcept
        {
            const long start = frames.load();
            Buffer buffer{start, frameCount, -1, -1};
            for (long frame = 0; frame < frameCount; ++frame) {
                bool loud = false;
                for (int channel = 0; channel < 2; ++channel) {
                    const int sample = samples[2 * frame + channel];
                    if (std::abs(sample) > loudLevel) {
                        if (buffer.firstLoud < 0)
                            buffer.firstLoud = start + frame;
                        buffer.lastLoud = start + frame;
                        loud = true;
                    }
                }
                const bool silent = samples[2 * frame] == 0 && samples[2 * frame + 1] == 0;
                silentRun = silent ? silentRun + 1 : 0;
                longestSilence = std::max(longestSilence, silentRun);
                if (loud) {
                    if (heardLoud && longestSilence >= sound::OutputRate * 5 / 1000)
                        ++gaps;
                    heardLoud = true;
                    longestSilence = 0;
                }
            }
            const std::size_t known = count.load(std::memory_order_relaxed);
            if (known < buffers.size()) {
                buffers[known] = buffer;
                count.store(known + 1, std::memory_order_release);
            }
            frames = start + frameCount;
        }

        std::vector<Buffer> buffers = std::vector<Buffer>(1 << 16);
        std::atomic<std::size_t> count{0};
        std::atomic<long> frames{0};
        std::atomic<int> gaps{0};
        bool heardLoud = false; // the device's thread's own
        long silentRun = 0;
        long longestSilence = 0; // since the last loud frame
    };

    const Track &track(sound::Stream stream) const { return tracks_[std::size_t(stream)]; }

    std::array<Track, sound::StreamCount> tracks_;
};

// The stream a sound file plays on.
sound::Stream streamOf(const QString &fileName)
{
    return fileName.endsWith(".mid", Qt::CaseInsensitive) ? sound::Stream::Music : sound::Stream::Clicks;
}

// The devices this process has open.
std::vector<SDL_AudioDeviceID> openDevices()
{
    std::vector<SDL_AudioDeviceID> ids;
    for (SDL_AudioDeviceID id = 2; id <= 64; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            ids.push_back(id);
    }
    return ids;
}

// A play request opens the device soon after; the output lets it go once all
// has been quiet for a while.
bool waitUntilOpenedAndReleased()
{
    return QTest::qWaitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }, quietTimeoutMs)
           && QTest::qWaitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }, quietTimeoutMs);
}

std::optional<platform::Failure> openFailure(const QString &fileName,
                                             const std::vector<std::string> &soundFonts = sound::defaultSoundFonts())
{
    try {
        sound::SoundPlayer player(fileName.toStdString(), soundFonts);
    } catch (const platform::Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

enum class Fixture { None, File, Directory };

} // namespace

class SoundTest : public QObject {
    Q_OBJECT

private:
    QString path(const QString &name) const { return dir_.filePath(name); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Waits until the sound has played out on its stream: a quarter of a
    // second mixed after its last loud frame (a sound that repeated by itself
    // would never get there). Empty if what sounded from frame `from` on
    // lasted as long as `seconds` allows, else what went wrong.
    QString soundFault(sound::Stream stream, const Bounds &seconds, long from = 0) const
    {
        const long quiet = sound::OutputRate / 4;
        std::optional<Mixdown::Span> span;
        const bool over = QTest::qWaitFor(
            [&] {
                span = mixdown_.loudSpan(stream, from);
                return span && mixdown_.frames(stream) - span->last > quiet;
            },
            quietTimeoutMs);
        if (!span)
            return "nothing sounded";
        if (!over)
            return "the sound never ended";
        const double length = Mixdown::seconds(*span);
        return seconds.contains(length) ? QString() : QString("sounded for %1 s").arg(length);
    }

    QTemporaryDir dir_;
    Mixdown mixdown_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        write("hudba.mid", midiFile());
        write("klik.wav", waveFile());
        write("garbage.sf2", QByteArray("RIFF\x10\x00\x00\x00sfbkLIST", 16) + QByteArray(64, 'x'));
    }

    void init() { mixdown_.attach(); }

    void cleanup()
    {
        // Every player of a test is gone by now, and so is the output.
        QVERIFY(openDevices().empty());
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }

    // The presets a song plays, as the synthesiser chooses them, with the keys
    // played on each: only their samples are loaded.
    void songPresetsAndTheirKeys_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QString>("presets");
        QTest::addColumn<int>("defaultChannels");
        const QByteArray bank5("\x00\xb0\x00\x05", 4);
        const QByteArray guitar("\x00\xc0\x18", 3);
        const auto note = [](char status, char key) { return QByteArray(1, '\0') + status + key + char(100); };
        QTest::newRow("program, then notes") << guitar + note('\x90', 60) + note('\x90', 64) << "0:24 60 64" << 0;
        QTest::newRow("bank, then program") << bank5 + guitar + note('\x90', 60) << "5:24 60" << 0;
        QTest::newRow("bank after the program waits for the next")
            << guitar + bank5 + note('\x90', 60) + QByteArray("\x00\xc0\x19", 3) + note('\x90', 62)
            << "0:24 60; 5:25 62" << 0;
        QTest::newRow("notes before any program, then a program")
            << note('\x90', 60) + guitar + note('\x90', 62) << "0:0 60; 0:24 62" << 1;
        QTest::newRow("drums, before and after a program change, whatever the bank")
            << note('\x99', 36) + QByteArray("\x00\xb9\x00\x05\x00\xc9\x10", 7) + note('\x99', 38)
            << "128:0 36; 128:16 38" << (1 << 9);
        QTest::newRow("a note of velocity 0 plays no key")
            << guitar + QByteArray("\x00\x90\x3c\x00\x00\x91\x3c\x00", 8) << "0:24" << 0;
    }

    void songPresetsAndTheirKeys()
    {
        QFETCH(QByteArray, events);
        QFETCH(QString, presets);
        QFETCH(int, defaultChannels);
        const QByteArray file = midiHeader(0, 1) + eventTrack(events);
        const sound::MidiSong song =
            sound::readMidiSong({reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size())});
        QStringList found;
        for (const sound::MidiPreset &preset : song.presets) {
            QString text = QStringLiteral("%1:%2").arg(preset.bank).arg(preset.program);
            for (int key = 0; key < 128; ++key) {
                if (preset.keys.test(std::size_t(key)))
                    text += QStringLiteral(" %1").arg(key);
            }
            found << text;
        }
        QCOMPARE(found.join("; "), presets);
        QCOMPARE(int(song.defaultChannels), defaultChannels);
    }

    // What the players play, heard at the device. How the synthesiser reads
    // each kind of MIDI file is tested on the synthesiser itself (test_soundfont).
    void playsWholeSoundOnce_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Bounds>("seconds");
        QTest::newRow("music") << "hudba.mid" << midiFile() << musicSeconds;
        QTest::newRow("click") << "klik.wav" << waveFile() << clickSeconds;
        QTest::newRow("click at 8 kHz, stereo 8 bits")
            << "klik8.wav" << pcmWave(8000, 2, 8, QByteArray("\xf0\xf0\x10\x10", 4).repeated(1200))
            << Bounds{0.28, 0.32};
    }

    void playsWholeSoundOnce()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(Bounds, seconds);
        write(fileName, content);
        sound::SoundPlayer player(path(fileName).toStdString());
        player.play();
        QCOMPARE(soundFault(streamOf(fileName), seconds), QString());
        QVERIFY(!player.playing());
    }

    void playWhilePlayingGoesOnAndAfterEndStartsAgain_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Bounds>("seconds");
        QTest::addColumn<double>("repeatAfter");
        // Restarting at these points would stretch the sound past the longest.
        QTest::newRow("music") << "hudba.mid" << midiFile() << musicSeconds << 0.5;
        QTest::newRow("click") << "klik.wav" << waveFile() << clickSeconds << 0.12;
    }

    void playWhilePlayingGoesOnAndAfterEndStartsAgain()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(Bounds, seconds);
        QFETCH(double, repeatAfter);
        write(fileName, content);
        sound::SoundPlayer player(path(fileName).toStdString());
        const sound::Stream stream = streamOf(fileName);

        player.play();
        QVERIFY(QTest::qWaitFor([&] {
            const auto span = mixdown_.loudSpan(stream);
            return span && mixdown_.frames(stream) - span->first >= long(repeatAfter * sound::OutputRate);
        }));
        QVERIFY(player.playing());
        player.play();
        QCOMPARE(soundFault(stream, seconds), QString());

        QVERIFY(QTest::qWaitFor([&] { return !player.playing(); }));
        const long end = mixdown_.frames(stream);
        player.play();
        QCOMPARE(soundFault(stream, seconds, end), QString());
    }

    // Nothing runs while nothing sounds: no device is open before the first
    // play, and the device goes once the sound has ended; the next play opens
    // it again and is heard. (When exactly is the policy's, tested on a clock
    // moved by hand in test_outputpolicy.)
    void deviceOpensOnPlayAndGoesWhenQuiet()
    {
        sound::SoundPlayer click(path("klik.wav").toStdString());
        sound::SoundPlayer music(path("hudba.mid").toStdString());
        QTest::qWait(50);
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);

        click.play();
        QVERIFY(waitUntilOpenedAndReleased());
        QVERIFY(openDevices().empty());
        QCOMPARE(soundFault(Clicks, clickSeconds), QString());

        const long before = mixdown_.frames(Clicks);
        click.play();
        QCOMPARE(soundFault(Clicks, clickSeconds, before), QString());
    }

    // While the program holds the output back (its window is not drawn yet), a
    // play is kept and served afterwards: the music plays from its beginning.
    void playDuringStartUpHoldPlaysAfterwards()
    {
        auto hold = std::make_unique<sound::AudioStartHold>();
        sound::SoundPlayer music(path("hudba.mid").toStdString());
        music.play();
        QTest::qWait(100);
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        QCOMPARE(mixdown_.frames(Music), 0L);

        hold.reset();
        QCOMPARE(soundFault(Music, musicSeconds), QString());
    }

    // The device's thread only copies and mixes: whatever the song selects,
    // a preset the soundfont lacks included (bank 5 holds nothing in TimGM6mb,
    // so FluidSynth plays a stand-in), no buffer is filled with a call that
    // may wait for a lock, allocate or touch a file, and no program change
    // reads the soundfont while the song plays.
    void fillingABufferOnlyCopies()
    {
        QByteArray events("\x00\xb0\x00\x05\x00\xc0\x0a", 7);
        for (const char key : {60, 64})
            events += QByteArray(1, '\0') + '\x90' + key + char(100) + "\x81\x70" + '\x90' + key + '\0';
        events += QByteArray("\x00\xc0\x28\x00\xc9\x00", 6); // another program, and the drums
        for (const char key : {67, 72})
            events += QByteArray(1, '\0') + '\x90' + key + char(100) + QByteArray("\x00\x99\x24\x64\x81\x70", 6) + '\x90'
                      + key + '\0' + QByteArray("\x00\x99\x24\x00", 4);
        write("bank5.mid", midiHeader(0, 1) + eventTrack(events));
        sound::SoundPlayer music(path("bank5.mid").toStdString());
        sound::SoundPlayer click(path("klik.wav").toStdString());
        callWhileFilling = nullptr;

        music.play();
        QVERIFY(QTest::qWaitFor([&] { return mixdown_.loudSpan(Music).has_value(); }, 5000));
        const int opensBefore = soundFontOpens.load();
        QVERIFY(opensBefore > 0); // the soundfont was read before the song began
        click.play();
        QCOMPARE(soundFault(Music, musicSeconds), QString());
        QVERIFY(!music.playing());
        QCOMPARE(soundFontOpens.load(), opensBefore);
        const char *call = callWhileFilling.load();
        QVERIFY2(call == nullptr, call);
    }

    // Where the driver takes one device at a time (SDL's dummy driver here, in
    // real time), the clicks are mixed into the music's device while they
    // sound: each click heard whole, again after the clicks were let go, and
    // the music on the same device throughout, without a gap.
    void clicksRideOnTheMusicsDeviceWhereOnlyOneOpens()
    {
        const auto driver = withEnvironment("SDL_AUDIODRIVER", "dummy");
        write("organ.mid", organTune(4));
        sound::SoundPlayer music(path("organ.mid").toStdString());
        sound::SoundPlayer click(path("klik.wav").toStdString());
        music.play();
        QVERIFY(QTest::qWaitFor([&] { return mixdown_.loudSpan(Music).has_value(); }, 5000));
        const std::vector<SDL_AudioDeviceID> musicDevice = openDevices();
        QCOMPARE(musicDevice.size(), std::size_t(1));
        for (int i = 0; i < 2; ++i) {
            const long before = mixdown_.frames(Clicks);
            click.play();
            QCOMPARE(soundFault(Clicks, clickSeconds, before), QString());
            QCOMPARE(openDevices(), musicDevice);
            QTest::qWait(1000); // the clicks are let go 0.8 s after the click
            QVERIFY(music.playing());
        }
        QCOMPARE(soundFault(Music, organSeconds(4)), QString());
        QCOMPARE(mixdown_.gaps(Music), 0);
    }

    // The watcher is changed while the output's thread closes the device: the
    // change waits for a buffer being filled, never on the device, which SDL
    // frees as it closes.
    void watchWhileTheDeviceClosesTouchesNoFreedDevice()
    {
        sound::SoundPlayer click(path("klik.wav").toStdString());
        click.play();
        QVERIFY(QTest::qWaitFor([] { return !openDevices().empty(); }, 5000));
        Mixdown other;
        std::thread watching([&other] {
            holdNextLock = true; // until the click has played out and the device closed
            sound::soundModule()->watch(&other);
            holdNextLock = false;
        });
        watching.join();
        heldLock = nullptr;
        QVERIFY2(!heldLockFreed.exchange(false), "watch() locked a device freed meanwhile");
        QVERIFY(QTest::qWaitFor([] { return openDevices().empty(); }, quietTimeoutMs));
        mixdown_.attach();
    }

    // Whatever the output's thread does that fails (a sound that cannot be
    // prepared, as where no thread can be started, or one that fails later
    // with the device open), one line on stderr says so and the game goes on
    // silent: no device stays open and none opens again.
    void failureOnTheOutputsThreadLeavesTheGameSilent_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("prepare") << "prepare";
        QTest::newRow("start") << "start";
        QTest::newRow("sounding, with the device open") << "sounding";
    }

    void failureOnTheOutputsThreadLeavesTheGameSilent()
    {
        QFETCH(QString, step);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SDL_AUDIODRIVER", "dummy"); // the disk driver has its own words on stderr
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--failing", step, path("klik.wav")});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray said = child.readAllStandardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("silent"));
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains("goes on silent") && said.contains(step.toUtf8() + " failed"), said.constData());
    }

    // The output mixes sixteen sounds; a seventeenth is refused at once and
    // leaves nothing of itself behind: the others play on.
    void seventeenthSoundIsRefusedCleanly()
    {
        std::vector<std::unique_ptr<sound::SoundPlayer>> players;
        for (int i = 0; i < 16; ++i)
            players.push_back(std::make_unique<sound::SoundPlayer>(path("klik.wav").toStdString()));
        QVERIFY_THROWS_EXCEPTION(std::length_error, sound::SoundPlayer(path("klik.wav").toStdString()));
        players.front()->play();
        QCOMPARE(soundFault(Clicks, clickSeconds), QString());
        players.pop_back();
        const long before = mixdown_.frames(Clicks);
        sound::SoundPlayer another(path("klik.wav").toStdString());
        another.play();
        QCOMPARE(soundFault(Clicks, clickSeconds, before), QString());
    }

    void missingSoundFontIsNamed()
    {
        const auto failure = openFailure(path("hudba.mid"), {path("none.sf2").toStdString(), path("klik.wav").toStdString()});
        QVERIFY(failure);
        QCOMPARE(failure->kind(), std::string("MediaError"));
        QVERIFY2(QString::fromStdString(failure->what()).contains("soundfont"), failure->what());
        QVERIFY2(QString::fromStdString(failure->what()).contains("timgm6mb-soundfont"), failure->what());
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");

        const QByteArray midi = midiFile();
        const QByteArray wave = waveFile();
        const QByteArray garbage = QByteArray("Not a sound file, just text.\n").repeated(20);
        const auto track = [](const char *events, int size) { return eventTrack(QByteArray(events, size)); };
        QTest::newRow("missing music") << "none.mid" << Fixture::None << QByteArray() << "No such file or directory";
        QTest::newRow("missing click") << "none.wav" << Fixture::None << QByteArray() << "No such file or directory";
        QTest::newRow("directory") << "dir.mid" << Fixture::Directory << QByteArray() << "Is a directory";
        QTest::newRow("empty music") << "empty.mid" << Fixture::File << QByteArray() << "Empty file";
        QTest::newRow("empty click") << "empty.wav" << Fixture::File << QByteArray() << "Empty file";
        QTest::newRow("garbage music") << "garbage.mid" << Fixture::File << garbage << "no MThd header";
        QTest::newRow("garbage click") << "garbage.wav" << Fixture::File << garbage << "RIFF/WAVE";
        QTest::newRow("truncated music") << "cut.mid" << Fixture::File << midi.left(midi.size() - 10) << "cut short";
        QTest::newRow("truncated click") << "cut.wav" << Fixture::File << wave.left(wave.size() / 2) << "data chunk";
        QTest::newRow("wave named .mid") << "wave.mid" << Fixture::File << wave << "no MThd header";
        QTest::newRow("midi named .wav") << "midi.wav" << Fixture::File << midi << "RIFF/WAVE";
        QTest::newRow("unknown extension") << "klik.mp3" << Fixture::File << wave << "klik.mp3";
        QTest::newRow("no extension") << "hudba" << Fixture::File << midi << "Unknown sound file type";
        QTest::newRow("short MThd") << "short.mid" << Fixture::File
                                    << midiChunk("MThd", bigEndian(0, 2) + bigEndian(1, 2)) + noteTrack()
                                    << "at least 6";
        QTest::newRow("format 3") << "format3.mid" << Fixture::File << midiHeader(3, 1) + noteTrack() << "format 3";
        QTest::newRow("format 0, two tracks") << "twotracks.mid" << Fixture::File
                                              << midiHeader(0, 2) + noteTrack() + noteTrack() << "format 0";
        QTest::newRow("no tracks") << "notracks.mid" << Fixture::File << midiHeader(1, 0) << "no tracks";
        QTest::newRow("zero division") << "division.mid" << Fixture::File << midiHeader(0, 1, 0) + noteTrack()
                                       << "time division";
        QTest::newRow("SMPTE rate 23") << "smpte23.mid" << Fixture::File << midiHeader(0, 1, 0xe928) + noteTrack()
                                       << "SMPTE frame rate 23";
        QTest::newRow("track missing") << "onetrack.mid" << Fixture::File << midiHeader(1, 2) + noteTrack()
                                       << "track 2 of 2 is missing";
        QTest::newRow("other chunk for a track") << "alien.mid" << Fixture::File
                                                 << midiHeader(1, 2) + noteTrack() + midiChunk("XFIH", "extra")
                                                 << "track 2 of 2 is missing";
        QTest::newRow("running status without status")
            << "running.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\x3c\x64", 3)
            << "running status without a status byte at byte 23";
        QTest::newRow("undefined status F4") << "f4.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\xf4", 2)
                                             << "undefined status byte 0xF4";
        QTest::newRow("five-byte delta time") << "vlq.mid" << Fixture::File
                                              << midiHeader(0, 1) + track("\x81\x81\x81\x81\x01\x90\x3c\x64", 8)
                                              << "variable-length number longer than 4 bytes";
        QTest::newRow("data byte with its top bit") << "data.mid" << Fixture::File
                                                    << midiHeader(0, 1) + track("\x00\x90\x3c\xe4", 4)
                                                    << "data byte 0xE4 out of range";
        QTest::newRow("tempo of length 0") << "tempo.mid" << Fixture::File
                                           << midiHeader(0, 1) + track("\x00\xff\x51\x00", 4) << "tempo event of length 0";
        QTest::newRow("sysex longer than its track")
            << "sysex.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\xf0\xff\xff\xff\x7f\x7e\xf7", 8)
            << "cut short";
        QTest::newRow("meta longer than its track")
            << "meta.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\xff\x01\xff\xff\xff\x7f", 7)
            << "cut short";
        QByteArray crowd;
        for (int i = 0; i < 500'001; ++i)
            crowd += QByteArray("\x00\x90\x3c\x64", 4);
        QTest::newRow("more than 500000 events") << "crowd.mid" << Fixture::File << midiHeader(0, 1) + eventTrack(crowd)
                                                 << "more than 500000 events";
        QTest::newRow("longer than two hours")
            << "long.mid" << Fixture::File << midiHeader(0, 1, 1) + track("\xff\xff\xff\x7f\x90\x3c\x64", 7)
            << "longer than 2 hours";
        QTest::newRow("no data chunk") << "nodata.wav" << Fixture::File
                                       << chunk("RIFF", "WAVE" + waveFile().mid(12, 24), littleEndian)
                                       << "No data chunk";
        QTest::newRow("RIFF but not WAVE") << "avi.wav" << Fixture::File
                                           << chunk("RIFF", "AVI " + waveFile().mid(12, 24), littleEndian)
                                           << "RIFF/WAVE";
        // 57 bytes that claim 2.4 GB of samples.
        QByteArray huge = waveFile(22050, 0).left(44) + "12345678901234";
        qToLittleEndian<quint32>(2'400'000'000u, huge.data() + 40);
        QTest::newRow("data chunk larger than the file") << "huge.wav" << Fixture::File << huge
                                                         << "declares 2400000000 bytes, the file holds 14";
        QTest::newRow("1 Hz") << "slow.wav" << Fixture::File << waveFile(1, 1000) << "sample rate of 1 Hz";
        QTest::newRow("500 kHz") << "fast.wav" << Fixture::File << waveFile(500000, 0.01) << "sample rate of 500000 Hz";
        QTest::newRow("six seconds") << "long.wav" << Fixture::File << waveFile(8000, 6)
                                     << "lasts 6 s; a click may last 5 s at most";
        // One frame too many at 50 kHz: its length shown to the digit that exceeds.
        QTest::newRow("just over five seconds") << "over.wav" << Fixture::File
                                                << pcmWave(50000, 1, 8, QByteArray(250001, char(0x80)))
                                                << "lasts 5.00002 s; a click may last 5 s at most";
    }

    void openFailures()
    {
        QFETCH(QString, fileName);
        QFETCH(Fixture, fixture);
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        if (fixture == Fixture::File)
            write(fileName, content);
        if (fixture == Fixture::Directory)
            QVERIFY(QDir(dir_.path()).mkdir(fileName));

        const auto failure = openFailure(path(fileName));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), std::string("MediaError"));
        QVERIFY2(QString::fromStdString(failure->what()).contains(cause), failure->what());
    }

    void opensWellFormedFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("upper-case .MID") << "HUDBA.MID" << midiFile();
        QTest::newRow("upper-case .WAV") << "KLIK.WAV" << waveFile();
        QTest::newRow("format 1, chunk between tracks")
            << "format1.mid" << midiHeader(1, 2) + noteTrack() + midiChunk("XFIH", "extra") + noteTrack();
        QTest::newRow("longer MThd") << "longhdr.mid"
                                     << midiChunk("MThd", bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(480, 2) + "xx")
                                            + noteTrack();
        QTest::newRow("track without an end") << "noend.mid" << midiHeader(0, 1) + midiChunk("MTrk", QByteArray("\x00\x90\x3c\x64", 4));
        // An odd data chunk last in the file, without the pad byte after it:
        // the reader must not look for another chunk past the end.
        QTest::newRow("odd data chunk without its pad byte")
            << "odd.wav" << pcmWave(8000, 1, 8, QByteArray(101, char(0x90)));
        // A format of 17 bytes: one byte past the plain format, too few for its extension's size.
        QTest::newRow("format chunk of 17 bytes") << "fmt17.wav"
                                                  << chunk("RIFF",
                                                           "WAVE" + chunk("fmt ", waveFile().mid(20, 16) + 'x', littleEndian)
                                                               + QByteArray(1, '\0') + waveFile().mid(36),
                                                           littleEndian);
        QTest::newRow("no samples") << "none.wav"
                                    << chunk("RIFF", "WAVE" + waveFile().mid(12, 24) + chunk("data", {}, littleEndian),
                                             littleEndian);
        QTest::newRow("sysex, escape and text") << "sysex.mid"
                                                << midiHeader(0, 1)
                                                       + eventTrack(QByteArray("\x00\xf0\x05\x7e\x7f\x09\x01\xf7"
                                                                               "\x00\xf7\x01\xfa\x00\xff\x01\x02hi",
                                                                               18));
    }

    void opensWellFormedFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        write(fileName, content);
        const auto failure = openFailure(path(fileName));
        QVERIFY2(!failure, failure ? failure->what() : "");
    }

    void fallsBackToSilentOutputWithoutSoundDevice()
    {
        const auto driver = withEnvironment("SDL_AUDIODRIVER", "pelmora-no-such-driver");
        sound::SoundPlayer click(path("klik.wav").toStdString());
        click.play();
        QVERIFY(QTest::qWaitFor([] { return !openDevices().empty(); }, 5000));
        QCOMPARE(QByteArray(SDL_GetCurrentAudioDriver()), QByteArray("dummy"));
        QCOMPARE(soundFault(Clicks, clickSeconds), QString());
    }

    // A machine without any sound device: the game says nothing about it.
    void noWordOnTheTerminalWithoutDevice()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("SDL_AUDIODRIVER");
        environment.insert("PULSE_SERVER", "unix:/nonexistent/pelmora");
        environment.insert("ALSA_CARD", "7"); // no such card, whatever this machine has
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--play", path("klik.wav")});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("played"));
        QCOMPARE(child.readAllStandardError(), QByteArray());
    }

    void sigtermStillEndsTheProgram()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--hold-player", path("hudba.mid")});
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("open"));
        child.terminate(); // SIGTERM
        QVERIFY2(child.waitForFinished(5000), "SIGTERM did not end the process");
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), SIGTERM);
    }
};

namespace {

// A sound that fails at one step of the output's thread.
class FailingSound final : public sound::OutputSound {
public:
    explicit FailingSound(std::string step) : step_(std::move(step)) {}
    sound::Stream stream() const override { return sound::Stream::Clicks; }
    void prepare() override { failAt("prepare"); }
    void start() override
    {
        failAt("start");
        started_ = true;
    }
    bool sounding() const override
    {
        if (started_ && ++looks_ > 3)
            failAt("sounding");
        return started_;
    }
    void render(std::int16_t *, int) noexcept override {}
    mutable std::atomic<bool> failed{false};

private:
    void failAt(const std::string &step) const
    {
        if (step == step_) {
            failed = true;
            throw std::runtime_error(step + " failed");
        }
    }
    const std::string step_;
    std::atomic<bool> started_{false};
    mutable int looks_ = 0;
};

// The child of the failure's test: a click and a sound that fails; after the
// failure, the click is asked again.
int failingChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FailingSound failing(argv[2]);
    sound::AudioOutput output(failing);
    sound::SoundPlayer click(argv[3]);
    output.play();
    click.play();
    if (!QTest::qWaitFor([&] { return failing.failed.load(); }, quietTimeoutMs))
        return std::puts("never failed"), 1;
    const auto closed = [] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; };
    if (!QTest::qWaitFor(closed, quietTimeoutMs))
        return std::puts("the device stays open"), 1;
    click.play();
    QTest::qWait(300);
    std::puts(closed() ? "silent" : "the device opened again");
    return 0;
}

} // namespace

// The children of the tests above: one holds a playing player until it is
// stopped, the other plays a sound to its end.
static int child(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        sound::SoundPlayer player(argv[2]);
        player.play();
        if (std::strcmp(argv[1], "--hold-player") == 0) {
            std::puts("open");
            std::fflush(stdout);
            return app.exec();
        }
        const bool played = QTest::qWaitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }, quietTimeoutMs)
                            && QTest::qWaitFor([&] { return !player.playing(); }, quietTimeoutMs);
        std::puts(played ? "played" : "never played");
        return 0;
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "--hold-player") == 0 || std::strcmp(argv[1], "--play") == 0))
        return child(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--failing") == 0)
        return failingChild(argc, argv);
    // Where a test does not say otherwise, the disk driver mixes to nowhere
    // about five times faster than real time: a sound of seconds is heard in a
    // fraction of a second, and the music's render thread keeps up with it.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "4");
    QCoreApplication app(argc, argv);
    SoundTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sound.moc"
