#include "update/update_spool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quil;

namespace {

// The start of every Debian package: the ar header and its first member, debian-binary.
const QByteArray DebianPackage = QByteArray("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n")
    + QByteArray("control.tar.xz  ", 16) + QByteArray(1 << 20, 'p');

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class UpdateSpoolTest : public ::testing::Test {
protected:
    UpdateSpoolTest()
    {
        QDir().mkpath(spool());
        UpdateSpool::setDir(spool());
    }
    ~UpdateSpoolTest() override { UpdateSpool::setDir({}); }

    QString spool() const { return dir.filePath(QStringLiteral("spool")); }
    QString spooled(const char *name) const { return QDir(spool()).filePath(QLatin1String(name)); }

    QTemporaryDir dir;
};

} // namespace

TEST(UpdateSpoolPackage, TellsDebianPackagesFromOtherInstallers)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        bool package;
    } cases[] = {
        {"a Debian package", DebianPackage, true},
        {"a shell installer", "#!/bin/sh\necho setup\n", false},
        {"an ar archive of something else", "!<arch>\nlibfoo.o/       0           0     0     644     4         `\n", false},
        {"a truncated header", "!<arch>\ndebian", false},
        {"an empty file", "", false},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        writeFile(path, c.bytes);
        EXPECT_EQ(IsDebianPackage(path), c.package) << c.name;
    }
    EXPECT_FALSE(IsDebianPackage(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(UpdateSpoolTest, AVerifiedPackageArrivesWholeWithItsSignatureAndNothingElse)
{
    const QString package = dir.filePath(QStringLiteral("ApplicationUpdateInstaller.exe"));
    writeFile(package, DebianPackage);
    // What an earlier hand-over that nobody installed left is replaced.
    writeFile(spooled("quil-ticket.deb"), "an older package");
    writeFile(spooled("quil-ticket.deb.sig"), "an older signature");

    StartUpdateInstaller(package, QByteArray(64, 's'));

    EXPECT_EQ(readFile(spooled("quil-ticket.deb")), DebianPackage);
    EXPECT_EQ(readFile(spooled("quil-ticket.deb.sig")), QByteArray(64, 's'));
    EXPECT_EQ(QDir(spool()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The root service reads it; the file is no program of the terminal's account.
    EXPECT_FALSE(QFileInfo(package).isExecutable());
    EXPECT_TRUE(QFileInfo(spooled("quil-ticket.deb")).permissions() & QFile::ReadOther);
}

TEST_F(UpdateSpoolTest, WithoutTheSpoolOfAnInstalledPackageNothingIsHandedOver)
{
    const QString package = dir.filePath(QStringLiteral("ApplicationUpdateInstaller.exe"));
    writeFile(package, DebianPackage);
    UpdateSpool::setDir(dir.filePath(QStringLiteral("no-spool")));
    try {
        StartUpdateInstaller(package, QByteArray(64, 's'));
        FAIL() << "a package was handed over without a spool";
    } catch (const EUpdateSpoolException &e) {
        EXPECT_EQ(e.message().toStdString(),
                  QStringLiteral("A pasta de atualizações do sistema %1 não existe: o pacote quil-ticket não está "
                                 "instalado neste computador.")
                      .arg(dir.filePath(QStringLiteral("no-spool")))
                      .toStdString());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no-spool"))));
}

TEST_F(UpdateSpoolTest, APackageThatCannotBePutInPlaceLeavesNoPartOfIt)
{
    const QString package = dir.filePath(QStringLiteral("ApplicationUpdateInstaller.exe"));
    writeFile(package, DebianPackage);
    // A folder where the package belongs: the rename fails, also for root.
    QDir().mkpath(QDir(spooled("quil-ticket.deb")).filePath(QStringLiteral("in-the-way")));
    EXPECT_THROW(SpoolUpdatePackage(package, QByteArray(64, 's')), EUpdateSpoolException);
    EXPECT_FALSE(QFileInfo::exists(spooled(".quil-ticket.deb.part")));
    EXPECT_TRUE(QFileInfo(spooled("quil-ticket.deb")).isDir());
}
