#include "secure/Identity.h"
#include "secure/KnownPeers.h"
#include "secure/SecurityService.h"
#include "secure/ShortCode.h"
#include "support/SecureKit.h"

#include <QFile>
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

    void knownPeersSurviveARestartAndBadLinesAreDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(KnownPeers::FileName);
        KnownPeers peers;
        peers.remember(QStringLiteral("bob@example.org"), key('b'), QStringLiteral("192.0.2.7"));
        peers.markVerified(QStringLiteral("192.0.2.9"), key('c'), QStringLiteral("192.0.2.9"));
        QVERIFY(!peers.save(path));
        QCOMPARE(othersBits(path), QFileDevice::Permissions());

        // A line added by hand badly, a key of the wrong length, a tab in a name: dropped.
        QByteArray bytes = TestSupport::readBytes(path);
        bytes += "carol@example.org\tzz\tverified\t192.0.2.8\n";
        bytes += "dave@example.org\t" + key('d').toHex().left(62) + "\tverified\t192.0.2.8\n";
        bytes += "eve\t@example.org\t" + key('e').toHex() + "\tverified\t192.0.2.8\n";
        bytes += "frank@example.org\t" + key('f').toHex() + "\tmaybe\t192.0.2.8\n";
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
