#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace quil::test {

// The umask most machines run with (022: files readable by everyone) while the object lives,
// whatever the test runner's own.
class UsualUmask {
public:
    UsualUmask() : m_previous(::umask(022)) {}
    ~UsualUmask() { ::umask(m_previous); }
    UsualUmask(const UsualUmask &) = delete;
    UsualUmask &operator=(const UsualUmask &) = delete;

private:
    mode_t m_previous;
};

// The permission bits of a file (0644), or -1 when it does not exist.
inline int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace quil::test
