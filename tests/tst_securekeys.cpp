#include "secure/DirectoryDialer.h"
#include "tls/Identity.h"
#include "secure/KnownPeers.h"
#include "secure/SecurityService.h"
#include "secure/ShortCode.h"
#include "tls/TlsContext.h"
#include "support/RawClient.h"
#include "support/SecureKit.h"
#include "ui/SecurityBadge.h"
#include "ui/SecurityIndicators.h"
#include "ui/SecurityNote.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The long-term key, the peers remembered, and the short code, as the profile folder and
// two users see them.
namespace {

QFileDevice::Permissions othersBits(const QString &path)
{
    return QFile::permissions(path)
           & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
}

QByteArray key(char fill)
{
    return QByteArray(32, fill);
}

QString keyFile(const SecureKit::End &end)
{
    return end.dir.filePath(Identity::FileName);
}

} // namespace

using SecureKit::Client;
using SecureKit::End;

class TestSecureKeys : public QObject
{
    Q_OBJECT

private slots:
    void firstStartMakesAKeyOnlyItsOwnerCanRead()
    {
        End p(QStringLiteral("ann@example.org"));
        QVERIFY(p.service->identity().isReady());
        QVERIFY(QFile::exists(keyFile(p)));
        QCOMPARE(othersBits(keyFile(p)), QFileDevice::Permissions());
        QVERIFY(p.log.contains(QStringLiteral("Made a new key for encrypted calls")));
        const QByteArray first = p.service->identity().fingerprint();
        QCOMPARE(first.size(), 32);

        // The next start uses the same key, quietly; the certificate follows the e-mail
        // address, the key's fingerprint does not.
        End again(QStringLiteral("ann@example.net"), false);
        QFile::copy(keyFile(p), keyFile(again));
        QFile::setPermissions(keyFile(again), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        again.service->start();
        QCOMPARE(again.service->identity().fingerprint(), first);
        QVERIFY(again.log.isEmpty());
        const TlsSetup::Credentials own = again.service->identity().credentials(QStringLiteral("ann@example.net"));
        QCOMPARE(own.certificate.subjectInfo(QSslCertificate::EmailAddress).value(0), QStringLiteral("ann@example.net"));
        QCOMPARE(own.fingerprint, first);
        QVERIFY(!again.service->identity().credentials(QStringLiteral("ann@example.org")).certificate.isNull());
    }

    void damagedKeyIsReportedBeforeItIsReplaced()
    {
        End p(QString(), false);
        TestSupport::writeBytes(keyFile(p), "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
        QFile::setPermissions(keyFile(p), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // When the user is told, the old file is still there and no key is in use yet.
        bool toldBeforeReplaced = false;
        connect(p.service.get(), &SecurityService::notice, this, [&](const QString &text) {
            toldBeforeReplaced = text.contains(QStringLiteral("is damaged"))
                                 && !p.service->identity().isReady()
                                 && !QFile::exists(keyFile(p) + Identity::SetAsideSuffix);
        });
        p.service->start();
        QVERIFY(toldBeforeReplaced);
        QVERIFY(p.log.first().contains(QStringLiteral("is damaged")));
        QVERIFY(p.service->identity().isReady());
        // The damaged file is kept for whoever wants to look at it, readable by its owner only.
        QCOMPARE(TestSupport::readBytes(keyFile(p) + Identity::SetAsideSuffix),
                 QByteArray("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n"));
        QCOMPARE(othersBits(keyFile(p) + Identity::SetAsideSuffix), QFileDevice::Permissions());
        QCOMPARE(othersBits(keyFile(p)), QFileDevice::Permissions());
    }

    // A certificate with another key than its own is no use to the server's encrypted
    // ports: it is refused, saying why, rather than served to handshakes nobody finishes.
    void aCertificateWithAnotherKeyIsRefused()
    {
        QTemporaryDir dir;
        Identity mine;
        Identity other;
        QVERIFY(!mine.create(dir.filePath(QStringLiteral("mine.key"))));
        QVERIFY(!other.create(dir.filePath(QStringLiteral("other.key"))));
        TlsSetup::Credentials mixed = mine.credentials(QString());
        mixed.key = other.credentials(QString()).key;
        QString why;
        QVERIFY(!TlsContext::make(TlsContext::Side::Server, mixed, {}, &why));
        QVERIFY(!why.isEmpty());
    }

    void keyOthersCouldReadIsNotUsed()
    {
        End first(QStringLiteral("ann@example.org"));
        const QByteArray exposedKey = first.service->identity().fingerprint();
        QFile::setPermissions(keyFile(first), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        first.log.clear();
        QSignalSpy told(first.service.get(), &SecurityService::notice);
        first.service->start();
        QCOMPARE(told.count(), 1);
        QVERIFY(told[0][0].toString().contains(QStringLiteral("could be read by other users")));
        QVERIFY(first.log.first().contains(QStringLiteral("could be read by other users")));
        QVERIFY(first.service->identity().isReady());
        QVERIFY(first.service->identity().fingerprint() != exposedKey);
        QCOMPARE(othersBits(keyFile(first)), QFileDevice::Permissions());
    }

    // Links in the profile where the key or the peers should be: reported, set aside, and
    // the files they point at left as they were.
    void linksInTheProfileAreSetAsideNotFollowed()
    {
        QTemporaryDir elsewhere;
        const QString outsideKey = elsewhere.filePath("someones.key");
        const QString outsideList = elsewhere.filePath("someones.list");
        End original(QStringLiteral("ann@example.org"));
        QVERIFY(QFile::copy(keyFile(original), outsideKey));
        TestSupport::writeBytes(outsideList, "not ours\n");
        const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(outsideKey, readable));
        QVERIFY(QFile::setPermissions(outsideList, readable));

        End p(QStringLiteral("ann@example.org"), false);
        QVERIFY(QFile::link(outsideKey, keyFile(p)));
        QVERIFY(QFile::link(outsideList, p.dir.filePath(KnownPeers::FileName)));
        QSignalSpy told(p.service.get(), &SecurityService::notice);
        p.service->start();
        QCOMPARE(told.count(), 2);
        QVERIFY(told[0][0].toString().contains(QStringLiteral("was a link to another file")));
        QVERIFY(told[1][0].toString().contains(QStringLiteral("is a link to another file")));
        // Not the key behind the link: a new one, in a file of the profile's own.
        QVERIFY(p.service->identity().isReady());
        QVERIFY(p.service->identity().fingerprint() != original.key());
        QVERIFY(!QFileInfo(keyFile(p)).isSymLink());
        QVERIFY(QFileInfo(keyFile(p) + Identity::SetAsideSuffix).isSymLink());
        QVERIFY(QFileInfo(p.dir.filePath(KnownPeers::FileName) + QStringLiteral(".link")).isSymLink());

        p.service->knownPeers().markVerified(QStringLiteral("bob@example.org"), key('b'), QStringLiteral("192.0.2.7"));
        QVERIFY(!p.service->knownPeers().save(p.dir.filePath(KnownPeers::FileName)));
        QCOMPARE(TestSupport::readBytes(outsideList), QByteArray("not ours\n"));
        QCOMPARE(QFile::permissions(outsideList), readable | QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(TestSupport::readBytes(outsideKey), TestSupport::readBytes(keyFile(original)));
        QCOMPARE(QFile::permissions(outsideKey), readable | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void knownPeersSurviveARestartAndBadLinesAreDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(KnownPeers::FileName);
        KnownPeers peers;
        peers.remember(QStringLiteral("bob@example.org"), key('b'), QStringLiteral("192.0.2.7"));
        peers.markVerified(QStringLiteral("192.0.2.9"), key('c'), QStringLiteral("192.0.2.9"));
        QVERIFY(!peers.save(path));
        QCOMPARE(othersBits(path), QFileDevice::Permissions());

        // A line added by hand badly, a key of the wrong length, a tab in a name, a name
        // longer than an e-mail address can be: dropped.
        QByteArray bytes = TestSupport::readBytes(path);
        bytes += "carol@example.org\tzz\tverified\t192.0.2.8\n";
        bytes += "dave@example.org\t" + key('d').toHex().left(62) + "\tverified\t192.0.2.8\n";
        bytes += "eve\t@example.org\t" + key('e').toHex() + "\tverified\t192.0.2.8\n";
        bytes += "frank@example.org\t" + key('f').toHex() + "\tmaybe\t192.0.2.8\n";
        bytes += QByteArray(KnownPeers::MaxWhoLength + 1, 'g') + '\t' + key('g').toHex() + "\tverified\t192.0.2.8\n";
        TestSupport::writeBytes(path, bytes);

        KnownPeers loaded;
        loaded.load(path);
        QCOMPARE(loaded.peers().size(), 2);
        QCOMPARE(loaded.check(QStringLiteral("bob@example.org"), key('b')), KnownPeers::Seen::Same);
        QVERIFY(!loaded.isVerified(QStringLiteral("bob@example.org"), key('b')));
        QVERIFY(loaded.isVerified(QStringLiteral("192.0.2.9"), key('c')));
        QVERIFY(loaded.answeredEncryptedFrom(QStringLiteral("192.0.2.7")));
        QVERIFY(!loaded.answeredEncryptedFrom(QStringLiteral("192.0.2.8")));
    }

    // A list longer than the bound keeps its latest peers and the ones the user verified.
    void aLongListKeepsTheLatestAndTheVerified()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(KnownPeers::FileName);
        QList<KnownPeers::Peer> many;
        for (int i = 0; i < 5000; ++i) {
            QByteArray k(32, '\0');
            k.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
            many.append({QStringLiteral("p%1@x").arg(i), k, i == 7, QStringLiteral("192.0.2.1")});
        }
        TestSupport::writeBytes(path, KnownPeers::format(many));
        KnownPeers peers;
        peers.load(path);
        QCOMPARE(peers.peers().size(), KnownPeers::MaxPeers);
        QVERIFY(peers.find(QStringLiteral("p4999@x")));
        QVERIFY(peers.isVerified(QStringLiteral("p7@x"), many[7].key));
        QVERIFY(!peers.find(QStringLiteral("p4000@x")));
        QVERIFY(peers.find(QStringLiteral("p4001@x")));
        // One more: the oldest unverified goes, not the verified one.
        peers.remember(QStringLiteral("new@x"), key('n'), QStringLiteral("192.0.2.2"));
        QCOMPARE(peers.peers().size(), KnownPeers::MaxPeers);
        QVERIFY(peers.find(QStringLiteral("new@x")));
        QVERIFY(peers.isVerified(QStringLiteral("p7@x"), many[7].key));
        QVERIFY(!peers.find(QStringLiteral("p4001@x")));
    }

    void anotherKeyForAKnownPeerIsAChangeAndLosesTheVerifiedMark()
    {
        KnownPeers peers;
        const QString bob = KnownPeers::whoOf(QStringLiteral(" Bob@Example.org "), QStringLiteral("192.0.2.7"));
        QCOMPARE(bob, QStringLiteral("bob@example.org"));
        QCOMPARE(KnownPeers::whoOf(QString(), QStringLiteral("192.0.2.7")), QStringLiteral("192.0.2.7"));
        QCOMPARE(peers.check(bob, key('b')), KnownPeers::Seen::New);
        peers.markVerified(bob, key('b'), QStringLiteral("192.0.2.7"));
        QCOMPARE(peers.check(bob, key('b')), KnownPeers::Seen::Same);
        QCOMPARE(peers.check(bob, key('x')), KnownPeers::Seen::Changed);
        // Seen again with the same key from elsewhere: still verified, at its new address.
        peers.remember(bob, key('b'), QStringLiteral("192.0.2.70"));
        QVERIFY(peers.isVerified(bob, key('b')));
        QVERIFY(peers.answeredEncryptedFrom(QStringLiteral("192.0.2.70")));
        peers.remember(bob, key('x'), QStringLiteral("192.0.2.70"));
        QCOMPARE(peers.check(bob, key('x')), KnownPeers::Seen::Same);
        QVERIFY(!peers.isVerified(bob, key('x')));
    }

    // A message proves only that its sender holds some key: whatever name it claims,
    // nothing remembered changes, and the message says the key is unknown.
    void aMessageNamingAVerifiedPeerChangesNothingRemembered()
    {
        End bob(QStringLiteral("bob@example.org"));
        const QString ann = QStringLiteral("ann@example.org");
        bob.service->knownPeers().markVerified(ann, key('a'), QStringLiteral("192.0.2.10"));
        const QString file = bob.dir.filePath(KnownPeers::FileName);
        QVERIFY(!bob.service->knownPeers().save(file));
        const QByteArray before = TestSupport::readBytes(file);

        const ChannelSecurity stranger{key('s'), bob.key(), QStringLiteral("Ann@Example.org"), false};
        QCOMPARE(bob.service->judgeSender(stranger, QStringLiteral("198.51.100.66")), PeerStanding::Changed);
        QCOMPARE(SecurityService::messageText(stranger, PeerStanding::Changed),
                 QStringLiteral("Encrypted, from an unknown key that claims to be Ann@Example.org, not the one "
                                "remembered for that name"));
        // A name never met, and no name at all: unknown too, and not remembered either.
        const ChannelSecurity carol{key('c'), bob.key(), QStringLiteral("carol@example.org"), false};
        QCOMPARE(bob.service->judgeSender(carol, QStringLiteral("198.51.100.67")), PeerStanding::New);
        QCOMPARE(SecurityService::messageText(carol, PeerStanding::New),
                 QStringLiteral("Encrypted, from an unknown key that claims to be carol@example.org"));
        const ChannelSecurity nameless{key('n'), bob.key(), QString(), false};
        QCOMPARE(bob.service->judgeSender(nameless, QStringLiteral("198.51.100.68")), PeerStanding::New);

        QCOMPARE(bob.service->knownPeers().peers().size(), 1);
        QVERIFY(bob.service->knownPeers().isVerified(ann, key('a')));
        QVERIFY(!bob.service->knownPeers().answeredEncryptedFrom(QStringLiteral("198.51.100.66")));
        QCOMPARE(TestSupport::readBytes(file), before);
        // Ann's own key is still hers.
        const ChannelSecurity real{key('a'), bob.key(), ann, false};
        QCOMPARE(bob.service->judgeSender(real, QStringLiteral("192.0.2.10")), PeerStanding::Verified);
        QCOMPARE(SecurityService::messageText(real, PeerStanding::Verified),
                 QStringLiteral("Encrypted, from the sender's verified key"));
    }

    // Auto-accept answers by itself only the remembered key or a peer never met; after a
    // stranger's message naming Ann, the stranger's call is still not Ann's, and a plain
    // call from where a peer was encrypted before waits for the user.
    void autoAcceptIsNotOpenedByAMessageNorByAPlainCall()
    {
        End bob(QStringLiteral("bob@example.org"));
        QVERIFY(bob.answer(TestSupport::portBlock()));
        End ann(QStringLiteral("ann@example.org"));
        End stranger(QStringLiteral("ann@example.org"));
        bob.service->knownPeers().markVerified(QStringLiteral("ann@example.org"), ann.key(), QStringLiteral("192.0.2.10"));
        bob.service->judgeSender({stranger.key(), bob.key(), QStringLiteral("ann@example.org"), false},
                                 QStringLiteral("127.0.0.1"));

        const auto answerTo = [&bob](End &from) {
            Client control(from, PeerChannel::Control, bob.base);
            if (!control.waitConnected() || !QTest::qWaitFor([&] { return bob.service->call().status().encrypted(); }))
                return CallSecurity::Answer::Refuse;
            const CallSecurity::Answer answer = bob.service->call().answerFor(1, false);
            control.port.setConnected(false);
            (void)QTest::qWaitFor([&] { return bob.ipdControl.connectionIds().isEmpty(); });
            return answer;
        };
        QCOMPARE(answerTo(stranger), CallSecurity::Answer::AskWithoutAuto);
        QCOMPARE(answerTo(ann), CallSecurity::Answer::Ask);
        End carol(QStringLiteral("carol@example.org"));
        QCOMPARE(answerTo(carol), CallSecurity::Answer::Ask);

        // Plain from an address never seen encrypted: as the option says; from Ann's, whom
        // a call remembered there, never by itself.
        // The prompt's note is a warning only where encryption was had before.
        SecurityBadge badge;
        SecurityNote note(QStringLiteral("lblSecurityNote"));
        SecurityIndicators indicators(bob.service->call(), badge);
        indicators.follow(&note);
        bool warned = false;
        const auto plainAnswer = [&bob, &note, &warned] {
            RawClient plain(bob.base);
            if (!plain.waitConnected() || !QTest::qWaitFor([&] { return !bob.ipdControl.connectionIds().isEmpty(); }))
                return CallSecurity::Answer::Refuse;
            const CallSecurity::Answer answer = bob.service->call().answerFor(bob.ipdControl.connectionIds().first(), false);
            warned = note.isWarning();
            plain.socket.abort();
            (void)QTest::qWaitFor([&] { return bob.ipdControl.connectionIds().isEmpty(); });
            return answer;
        };
        QCOMPARE(plainAnswer(), CallSecurity::Answer::Ask);
        QVERIFY(!warned);
        bob.service->knownPeers().remember(QStringLiteral("ann@example.org"), ann.key(), QStringLiteral("127.0.0.1"));
        QCOMPARE(plainAnswer(), CallSecurity::Answer::AskWithoutAuto);
        QVERIFY(warned);
    }

    // The directory server's pin lives apart from the peers: a peer whose certificate names
    // "directory:..." is only a peer. Pins an earlier version kept among the peers move
    // over once.
    void aPeerNamingTheDirectoryServerNeverTouchesItsPin()
    {
        const QString server = QStringLiteral("127.0.0.1:2010");
        const QString pinName = DirectoryDialer::pinName(server);
        End bob(QStringLiteral("bob@example.org"), false);
        KnownPeers earlier;
        earlier.remember(pinName, key('d'), server);
        earlier.remember(QStringLiteral("ann@example.org"), key('a'), QStringLiteral("192.0.2.10"));
        QVERIFY(!earlier.save(bob.dir.filePath(KnownPeers::FileName)));
        bob.service->start();
        QCOMPARE(bob.service->directoryKey(server), key('d'));
        QVERIFY(!bob.service->knownPeers().find(pinName));
        QVERIFY(bob.service->knownPeers().find(QStringLiteral("ann@example.org")));
        QCOMPARE(othersBits(bob.dir.filePath(SecurityService::DirectoryKeysFile)), QFileDevice::Permissions());

        // A peer whose certificate names the server is known by its address; an entry of
        // that name among the peers (as an earlier version wrote) is not the pin either,
        // now or after a restart.
        QCOMPARE(KnownPeers::whoOf(pinName, QStringLiteral("198.51.100.66")), QStringLiteral("198.51.100.66"));
        bob.service->knownPeers().remember(pinName, key('s'), QStringLiteral("198.51.100.66"));
        QVERIFY(!bob.service->knownPeers().save(bob.dir.filePath(KnownPeers::FileName)));
        QCOMPARE(bob.service->directoryKey(server), key('d'));
        bob.service->start();
        QCOMPARE(bob.service->directoryKey(server), key('d'));
        QCOMPARE(bob.service->directoryKeys().peers().size(), 1);
        QVERIFY(!bob.service->knownPeers().find(pinName));

        // A profile that never had a pin makes no file for none.
        End carol(QStringLiteral("carol@example.org"));
        QVERIFY(!QFile::exists(carol.dir.filePath(SecurityService::DirectoryKeysFile)));
        QVERIFY(carol.service->directoryKey(server).isEmpty());
    }

    void bothSidesReadTheSameFourWordsAndARelayGivesOthers()
    {
        const QByteArray ann = key('a');
        const QByteArray bob = key('b');
        const QString code = ShortCode::words(ann, bob);
        QCOMPARE(code.split(QLatin1Char(' ')).size(), ShortCode::WordCount);
        QCOMPARE(ShortCode::words(bob, ann), code);
        // A relay shows each side a key of its own.
        const QByteArray relayToAnn = key('r');
        const QByteArray relayToBob = key('s');
        QVERIFY(ShortCode::words(ann, relayToAnn) != ShortCode::words(relayToBob, bob));
        QVERIFY(ShortCode::words(ann, QByteArray()).isEmpty());
    }
};

QTEST_MAIN(TestSecureKeys)
#include "tst_securekeys.moc"
