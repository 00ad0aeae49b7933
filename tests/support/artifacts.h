#pragma once

#include <QString>

namespace quil::test {

// Path of a file in the build's test-artifacts folder (created when missing): pictures that
// tests render for a person to look at.
QString artifactPath(const QString &fileName);

} // namespace quil::test
