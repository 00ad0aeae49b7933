// Replays the fuzz corpus (tests/reliability/fuzz-corpus/<target>/) through the same
// targets the fuzzer drives, so every input it ever found keeps being checked by the
// normal build.
#include "reliability/fuzz_targets.h"

#include "base/exception.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quil::test {
namespace {

TEST(FuzzCorpus, EveryTargetHasItsCorpusAndReadsEachInputWithoutFinding)
{
    const QDir root(QStringLiteral(QUIL_FUZZ_CORPUS_DIR));
    for (const FuzzTarget &target : fuzzTargets()) {
        const QDir dir(root.filePath(QLatin1String(target.name)));
        const QStringList files = dir.entryList(QDir::Files);
        EXPECT_FALSE(files.isEmpty()) << "no corpus for " << target.name;
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            const QByteArray bytes = f.readAll();
            try {
                target.run(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
            } catch (const std::exception &e) {
                ADD_FAILURE() << target.name << "/" << name.toStdString() << ": " << messageOf(e).toStdString();
            }
        }
    }
}

} // namespace
} // namespace quil::test
