#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

namespace quil {

class PropertiesFile;

// Where the web service is and how the terminal talks to it, from QuilWeb.properties:
// "Web.Host" (may start with its own scheme, "https://host"), "Web.Port" (text that is no
// whole number reads as 0; the low 16 bits are used), "Web.AppPath" (put in front of every
// resource path), "Web.ServiceKey" (the key the service recognises this program by;
// never logged) and "Web.UpdatePublicKey" (Base64 of the Ed25519 key that signs update
// installers; none: no update is installed). A missing file is no error: every item keeps
// its default.
struct TWebConfig {
    static constexpr const char *FileName = "QuilWeb.properties";

    QString Host;
    quint16 Port = 0;
    QString AppPath;
    QString ServiceKey = QString::fromLatin1(DefaultServiceKey);
    QString UpdatePublicKey;

    // Not settings: fixed for the terminal, shorter only in tests. The read time-out bounds
    // the whole exchange, so a service that trickles its reply ends too; a service that sends
    // nothing at all for the stall time-out ends it sooner. The status and the equipment key
    // checks wait the check time-out instead of the read time-out.
    std::chrono::milliseconds ConnectTimeout{3000};
    std::chrono::milliseconds ReadTimeout{43'200'000};
    std::chrono::milliseconds StallTimeout{60'000};
    std::chrono::milliseconds CheckTimeout{10'000};
    // A reply is read into memory; a larger one is refused rather than exhausting it.
    qint64 MaxReplyBytes = 32 * 1024 * 1024;
    // A download streams to a file: an installer may be large, but not without end.
    qint64 MaxDownloadBytes = qint64(1) << 30;

    // Scheme, host and port of the service with the application's path, in front of every
    // resource path. A host given with its own scheme ("https://host") keeps it; any other is
    // plain HTTP.
    QString BaseUrl() const;

    static TWebConfig Load(const QString &path);
    // The settings of a file already read.
    static TWebConfig Read(const PropertiesFile &file);

    // The process's settings, read from the terminal folder at first use and kept until the
    // program ends.
    static const TWebConfig &Instance();
    // Replaces the process's settings (tests point the resources at a fake service);
    // std::nullopt makes the next Instance() read the file again.
    static void SetInstance(std::optional<TWebConfig> config);

private:
    static constexpr const char *DefaultServiceKey = "Qt7mZ4kWp9RbX2vNc8LhS3dFg6JyA5eU";
};

} // namespace quil
