#include "support/fake_web_service.h"
#include "support/log_recorder.h"
#include "web/resource.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FakeReply;
using test::FakeWebService;

TEST(TStatusResource, OnlineExactlyWhenTheStatusIs200)
{
    FakeWebService web;
    test::CurrentWebConfig current(web.config());
    test::LogRecorder log;
    for (const int status : {200, 204, 401, 404, 500}) {
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(status));
        EXPECT_EQ(StatusResource()->Online(), status == 200) << status;
    }
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(TStatusResource, OfflineAndOneLoggedLineWithoutTheKeyWhenUnreachable)
{
    TWebConfig config;
    config.Host = QStringLiteral("127.0.0.1");
    config.Port = test::closedLoopbackPort();
    config.ServiceKey = QStringLiteral("S3cretServiceKey0123456789abcdef");
    test::CurrentWebConfig current(config);
    test::LogRecorder log;

    EXPECT_FALSE(StatusResource()->Online());
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Log | Message:TStatusResource.Online: Não foi possível conectar"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(config.ServiceKey));
}

} // namespace
} // namespace quil
