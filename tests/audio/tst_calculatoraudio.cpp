// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"
#include "Defaults.h"
#include "FakeAudioPlayer.h"
#include "ManualClock.h"
#include "TestEnvironment.h"
#include "WavFixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace wavfixtures;

namespace {

// 4800 bytes of 16-bit mono 24 kHz: every speech clip lasts 100 ms.
constexpr qsizetype clipBytes = 4800;

// The clip's name picks the pattern byte, so expected audio can be rebuilt from names alone and
// compared byte for byte.
QByteArray samplesOf(const QString &clip)
{
    return pattern(clipBytes, char(qHash(clip)));
}

} // namespace

// Speech runs as tasks on the manual clock and sounds go to recorded fake players, so no test
// waits in real time. advance(0) runs what is already due, and larger steps move past the end of a
// clip. The factory's list shows which sounds were made, in which order, and which were stopped.
class TestCalculatorAudio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void speakStartsAfterReturning();
    void waitingUtteranceIsSpokenNext();
    void laterWordReplacesWaitingOne();
    void cutOff_data();
    void cutOff();
    void missingClipsAreSkipped();
    void unspeakableUtteranceIsDropped();
    void stopForgetsEverything();
    void cancelledTaskLeavesNewerOne();
    void loopEndsAndKeepsLastPlayer();

    void fiveClicksKeepFour();
    void finishedEffectsArePruned();
    void stopSilencesClicks();
    void missingClipIsRetriedAndHitIsCached();
    void rejectedDataIsSilent();
    void panelSound_data();
    void panelSound();

private:
    void writeClip(const QString &name);
    QString clipPath(const QString &name) const;
    QByteArray merged(const QStringList &clips) const;
    // Null while no player has been made. The pointer is borrowed from the factory's list, which
    // keeps finished and stopped players too.
    FakeAudioPlayer *last() const
    {
        return factory.players.isEmpty() ? nullptr : factory.players.last().get();
    }

    TestEnvironment env;
    std::unique_ptr<QTemporaryDir> resources;
    ManualClock clock;
    FakeAudioPlayerFactory factory;
    // Declared last and so destroyed first, since it was given the clock by reference and a
    // callback from the factory.
    std::unique_ptr<CalculatorAudio> audio;
};

void TestCalculatorAudio::initTestCase()
{
    QVERIFY(env.isValid());
    // Gives the settings written by panelSound a domain of their own.
    platform::Defaults::setProcessDomain(QStringLiteral("beadgrid-audio-test"));
}

// A new folder for every test, so clips that one test removes or spoils are back for the next. The
// male voice gets only "d2", the one word spoken with it.
void TestCalculatorAudio::init()
{
    resources = std::make_unique<QTemporaryDir>();
    qputenv("BEADGRID_DATA_DIR", QFile::encodeName(resources->path()));
    for (const char *token : { "d1", "d2", "d3", "d4", "equals" })
        writeClip(QStringLiteral("female/") + QLatin1String(token));
    writeClip(QStringLiteral("male/d2"));
    for (const char *effect : { "key-standard", "panel-open", "panel-close" })
        writeClip(QLatin1String(effect));
    // Forgets earlier players and any rejectAll, before the audio object takes its callback from
    // the factory.
    factory = FakeAudioPlayerFactory();
    audio = std::make_unique<CalculatorAudio>(factory.factory(), clock);
}

// Settings outlive the audio object, so they are removed by hand; otherwise a panelSound row would
// leak into later tests.
void TestCalculatorAudio::cleanup()
{
    audio.reset();
    qunsetenv("BEADGRID_DATA_DIR");
    platform::Defaults::standard().remove(QStringLiteral("keySound"));
    platform::Defaults::standard().remove(QStringLiteral("speakCalculation"));
}

// The name carries the voice's folder: "female/d1" becomes Audio/female/d1.wav under the
// resources, while effects lie in Audio itself.
QString TestCalculatorAudio::clipPath(const QString &name) const
{
    return resources->path() + QStringLiteral("/Audio/") + name + QStringLiteral(".wav");
}

void TestCalculatorAudio::writeClip(const QString &name)
{
    QVERIFY(writeFile(clipPath(name), canonical(samplesOf(name))));
}

// Samples are joined under a single header, not file after file: two clips give 9600 bytes of
// sound, or 200 ms.
QByteArray TestCalculatorAudio::merged(const QStringList &clips) const
{
    QByteArray samples;
    for (const QString &clip : clips)
        samples += samplesOf(clip);
    return canonical(samples);
}

void TestCalculatorAudio::speakStartsAfterReturning()
{
    audio->speak({ "d1", "d2" }, "female");
    // Playback counts as running from the call on, although the player is made later by a clock
    // task.
    QVERIFY(audio->hasPlayback());
    QCOMPARE(factory.players.size(), 0);

    // No time passes, but the task that is due now runs and starts the whole utterance as one
    // player.
    clock.advance(0);
    QCOMPARE(factory.players.size(), 1);
    QCOMPARE(last()->wav(), merged({ "female/d1", "female/d2" }));
    QVERIFY(last()->isPlaying());
    QCOMPARE(audio->player().get(), last());
}

void TestCalculatorAudio::waitingUtteranceIsSpokenNext()
{
    audio->speak({ "d1" }, "female");
    clock.advance(0);
    audio->speak({ "d2" }, "female");
    QCOMPARE(audio->pending(), QList<QStringList> { { "d2" } });

    // The first word is never cut off; the second follows once its 100 ms are over.
    clock.advance(99);
    // At 99 ms the first clip still has 1 ms to go, so the second must not have started; the next
    // step reaches exactly 100 ms.
    QCOMPARE(factory.players.size(), 1);
    QCOMPARE(factory.players[0]->stopCount(), 0);
    clock.advance(1);
    QCOMPARE(factory.players.size(), 2);
    QCOMPARE(last()->wav(), merged({ "female/d2" }));
    QCOMPARE(factory.players[0]->stopCount(), 0);
}

// Only one utterance can wait. "d3" takes the place of "d2", so two players are made for three
// calls.
void TestCalculatorAudio::laterWordReplacesWaitingOne()
{
    audio->speak({ "d1" }, "female");
    clock.advance(0);
    audio->speak({ "d2" }, "female");
    audio->speak({ "d3" }, "female");
    QCOMPARE(audio->pending(), QList<QStringList> { { "d3" } });

    clock.advance(1000);
    QCOMPARE(factory.players.size(), 2);
    QCOMPARE(last()->wav(), merged({ "female/d3" }));
}

// A change of voice cuts the current word off even without the interrupt flag.
void TestCalculatorAudio::cutOff_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<bool>("cutsOff");

    QTest::newRow("same voice, queued") << "female" << false << false;
    QTest::newRow("same voice, interrupting") << "female" << true << true;
    QTest::newRow("other voice, queued") << "male" << false << true;
}

void TestCalculatorAudio::cutOff()
{
    QFETCH(QString, voice);
    QFETCH(bool, interrupt);
    QFETCH(bool, cutsOff);

    audio->speak({ "d1" }, "female");
    clock.advance(0);
    audio->speak({ "d3" }, "female"); // waiting
    // Whether it cuts off or queues, this call throws out the waiting "d3".
    audio->speak({ "d2" }, voice, interrupt);
    // Stays valid after the cut-off, because the factory keeps its players.
    FakeAudioPlayer *first = factory.players[0].get();

    QCOMPARE(first->stopCount(), cutsOff ? 1 : 0);
    QCOMPARE(audio->gender(), voice);
    // Even after a cut-off the new words wait here until the clock runs, since speak itself starts
    // no player.
    QCOMPARE(audio->pending(), QList<QStringList> { { "d2" } });

    // Cut off, the new words start at once; queued, after the first word's 100 ms.
    clock.advance(cutsOff ? 0 : 100);
    QCOMPARE(factory.players.size(), 2);
    QCOMPARE(last()->wav(), merged({ voice + "/d2" }));
    // The old loop's wake-up is gone: nothing more is spoken.
    clock.advance(5000);
    QCOMPARE(factory.players.size(), 2);
    QVERIFY(!audio->hasPlayback());
}

void TestCalculatorAudio::missingClipsAreSkipped()
{
    // "../female/d3" would reach a clip that does exist. Its absence from the result shows that
    // such a path is not accepted as a word. The remaining words are joined without a gap.
    audio->speak({ "d1", "nothing", "d2", "../female/d3" }, "female");
    clock.advance(0);
    QCOMPARE(factory.players.size(), 1);
    QCOMPARE(last()->wav(), merged({ "female/d1", "female/d2" }));
}

// Each failure must also end the loop, or the next speak would wait for a word that is not
// playing. The final "d2" proves that speech recovers.
void TestCalculatorAudio::unspeakableUtteranceIsDropped()
{
    audio->speak({ "nothing", "nowhere" }, "female");
    clock.advance(0);
    QCOMPARE(factory.players.size(), 0);
    QVERIFY(!audio->hasPlayback());

    // A player that rejects the data drops the utterance the same way.
    factory.rejectAll = true;
    audio->speak({ "d1" }, "female");
    clock.advance(0);
    QVERIFY(!audio->hasPlayback());

    factory.rejectAll = false;
    audio->speak({ "d2" }, "female");
    clock.advance(0);
    // Rejected attempts leave no player in the list, so this one is the first.
    QCOMPARE(factory.players.size(), 1);
    QCOMPARE(last()->wav(), merged({ "female/d2" }));
}

// Covers the playing word, the waiting word and the wake-up set for the end of the clip.
void TestCalculatorAudio::stopForgetsEverything()
{
    audio->speak({ "d1" }, "female");
    clock.advance(0);
    audio->speak({ "d2" }, "female");
    audio->stop();

    QCOMPARE(factory.players[0]->stopCount(), 1);
    QVERIFY(audio->pending().isEmpty());
    QVERIFY(!audio->hasPlayback());
    // The stopped player stays available through player(); only the playback state is cleared.
    QCOMPARE(audio->player().get(), factory.players[0].get());
    clock.advance(5000);
    QCOMPARE(factory.players.size(), 1);
}

void TestCalculatorAudio::cancelledTaskLeavesNewerOne()
{
    audio->speak({ "d1" }, "female"); // its loop has not run yet
    // The first loop's task was scheduled but has not run. When the clock moves, it must neither
    // speak "d1" nor clear the state of the loop started by the next call.
    audio->stop();
    audio->speak({ "d2" }, "female");
    clock.advance(0);
    QCOMPARE(factory.players.size(), 1);
    QCOMPARE(last()->wav(), merged({ "female/d2" }));
    QVERIFY(audio->hasPlayback());

    // One loop only: a queued word is spoken once, after the current one.
    audio->speak({ "d3" }, "female");
    clock.advance(100);
    QCOMPARE(factory.players.size(), 2);
    QCOMPARE(last()->wav(), merged({ "female/d3" }));
    clock.advance(5000);
    QCOMPARE(factory.players.size(), 2);
}

// Two clips of 4800 bytes at 48000 bytes per second last 0.2 seconds. The loop is still alive at
// 199 ms and ends at 200 ms, keeping its player.
void TestCalculatorAudio::loopEndsAndKeepsLastPlayer()
{
    audio->speak({ "equals", "d4" }, "female", true);
    clock.advance(0);
    FakeAudioPlayer *player = last();
    QCOMPARE(player->duration(), 0.2);
    clock.advance(199);
    QVERIFY(audio->hasPlayback());
    clock.advance(1);
    QVERIFY(!audio->hasPlayback());
    QCOMPARE(audio->player().get(), player);

    // Once the loop is over, a new word starts a new one.
    audio->speak({ "d1" }, "female");
    clock.advance(0);
    QCOMPARE(factory.players.size(), 2);
}

// Clicks overlap, but at most four are kept. The fifth stops the oldest, player 0, and players 1
// to 4 remain in the order they started.
void TestCalculatorAudio::fiveClicksKeepFour()
{
    for (int i = 0; i < 5; ++i)
        audio->click();
    QCOMPARE(factory.players.size(), 5);
    QCOMPARE(factory.players[0]->stopCount(), 1);
    QCOMPARE(factory.playingCount(), 4);
    QCOMPARE(audio->keyPlayers().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(audio->keyPlayers()[i].get(), factory.players[i + 1].get());
        QCOMPARE(factory.players[i + 1]->prepareCount(), 1);
        QCOMPARE(factory.players[i + 1]->playCount(), 1);
    }
    QCOMPARE(last()->wav(), canonical(samplesOf("key-standard")));
}

// Finished clicks are dropped before the limit is applied: 4 − 2 + 1 = 3, so the new click does
// not stop a sound that is still playing.
void TestCalculatorAudio::finishedEffectsArePruned()
{
    for (int i = 0; i < 4; ++i)
        audio->click();
    factory.players[0]->finish();
    factory.players[2]->finish();
    audio->click();

    const std::vector<CalculatorAudio::PlayerPointer> expected
        = { factory.players[1], factory.players[3], factory.players[4] };
    QVERIFY(audio->keyPlayers() == expected);
    for (const auto &p : factory.players)
        QCOMPARE(p->stopCount(), 0);
}

// The same stop that ends speech also ends clicks, once for each player, and empties the list.
void TestCalculatorAudio::stopSilencesClicks()
{
    for (int i = 0; i < 3; ++i)
        audio->click();
    audio->stop();
    QVERIFY(audio->keyPlayers().empty());
    QCOMPARE(factory.playingCount(), 0);
    for (const auto &p : factory.players)
        QCOMPARE(p->stopCount(), 1);
}

void TestCalculatorAudio::missingClipIsRetriedAndHitIsCached()
{
    const QString path = clipPath("key-standard");
    QVERIFY(QFile::remove(path));
    audio->click();
    audio->click();
    // A missing file is not remembered as missing, so a clip that turns up later is found by the
    // next click.
    QCOMPARE(factory.players.size(), 0);
    QVERIFY(!audio->isCached("key-standard"));

    writeClip("key-standard");
    audio->click();
    QCOMPARE(factory.players.size(), 1);
    QVERIFY(audio->isCached("key-standard"));

    // Read once per run: later changes to the file are not seen.
    QVERIFY(QFile::remove(path));
    // The file is gone again, so this sound can come only from the cached data.
    audio->click();
    QCOMPARE(factory.players.size(), 2);
    QCOMPARE(last()->wav(), canonical(samplesOf("key-standard")));
}

void TestCalculatorAudio::rejectedDataIsSilent()
{
    factory.rejectAll = true;
    audio->click();
    QVERIFY(audio->keyPlayers().empty());
    // Garbage in a clip file gives no player either, and no crash.
    factory.rejectAll = false;
    // The file can be read here but is no WAV, so there is nothing to merge and the factory gets
    // no player to make.
    QVERIFY(writeFile(clipPath("female/d1"), "not a wave file"));
    audio->speak({ "d1" }, "female");
    clock.advance(0);
    QCOMPARE(factory.players.size(), 0);
}

// Either setting is enough for a panel sound, and "open" picks the clip. Both settings off means
// silence in both directions.
void TestCalculatorAudio::panelSound_data()
{
    QTest::addColumn<bool>("keySound");
    QTest::addColumn<bool>("speech");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("clip"); // empty: silent

    QTest::newRow("both off") << false << false << true << QString();
    QTest::newRow("both off, closing") << false << false << false << QString();
    QTest::newRow("speech on, opening") << false << true << true << "panel-open";
    QTest::newRow("keys on, closing") << true << false << false << "panel-close";
    QTest::newRow("both on, opening") << true << true << true << "panel-open";
}

void TestCalculatorAudio::panelSound()
{
    QFETCH(bool, keySound);
    QFETCH(bool, speech);
    QFETCH(bool, open);
    QFETCH(QString, clip);

    // Written after the audio object was made, so panel must read the settings when it is called.
    // The names must match those removed in cleanup.
    platform::Defaults::standard().setBool("keySound", keySound);
    platform::Defaults::standard().setBool("speakCalculation", speech);
    audio->panel(open);
    if (clip.isEmpty()) {
        QCOMPARE(factory.players.size(), 0);
    } else {
        QCOMPARE(factory.players.size(), 1);
        QCOMPARE(last()->wav(), canonical(samplesOf(clip)));
    }
}

QTEST_GUILESS_MAIN(TestCalculatorAudio)
#include "tst_calculatoraudio.moc"
