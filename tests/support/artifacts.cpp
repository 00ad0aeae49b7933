/*
 * Gives a path inside the build's test-artifacts folder, creating the folder first.
 */
#include "support/artifacts.h"

#include <QDir>

namespace quil::test {

QString artifactPath(const QString &fileName)
{
    QDir dir(QStringLiteral(QUIL_TEST_ARTIFACTS_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(fileName);
}

} // namespace quil::test
