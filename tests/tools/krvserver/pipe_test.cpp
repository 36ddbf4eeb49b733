// krvserver on a named pipe: the socket under the pipe directory in lower case, a request answered
// over it, one server to a pipe (a live one keeps it, a stale socket is taken over), and the
// socket gone once the server stops.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/krvserver.h"
#include "tests/support/process.h"

namespace {

using testsupport::Bytes;

int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

class PipeServer : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OMBREL_PIPE_DIR", dir.file("pipes").c_str(), 1);
        ::mkdir(dir.file("pipes").c_str(), 0700);
    }
    void TearDown() override { ::unsetenv("OMBREL_PIPE_DIR"); }
    std::string socketPath() const { return dir.file("pipes") + "/krvhost/krvpipe"; }
    testsupport::TempDir dir;
};

TEST_F(PipeServer, AnswersOnItsPipeAndRemovesItWhenItStops) {
    testsupport::KrvServerProcess server;
    ASSERT_TRUE(server.startPipe(dir.file("store"), "KrvHost"));
    int fd = connectTo(socketPath());
    ASSERT_GE(fd, 0) << "the pipe of KrvHost is " << socketPath();
    // A log-on request {14, 81} and its reply header.
    Bytes rq;
    testsupport::putU16(rq, 14);
    testsupport::putU16(rq, 81);
    testsupport::putText(rq, "tester", 81);
    ASSERT_EQ(::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rq.size()));
    std::uint8_t reply[4] = {};
    std::size_t got = 0;
    while (got < sizeof reply) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ASSERT_EQ(got, sizeof reply);
    EXPECT_EQ(reply[0] | (reply[1] << 8), 0) << "logged on";
    EXPECT_EQ(reply[2] | (reply[3] << 8), 85);
    ::close(fd);

    // A second server on the same pipe is refused while the first lives.
    testsupport::KrvServerProcess second;
    EXPECT_FALSE(second.startPipe(dir.file("store2"), "krvhost"));
    server.stop();
    struct stat sb{};
    EXPECT_NE(::lstat(socketPath().c_str(), &sb), 0) << "the socket stays behind";
}

TEST_F(PipeServer, TakesOverTheSocketOfAServerThatDied) {
    testsupport::KrvServerProcess server;
    ASSERT_TRUE(server.startPipe(dir.file("store"), "krvhost"));
    server.kill();  // leaves its socket behind
    struct stat sb{};
    ASSERT_EQ(::lstat(socketPath().c_str(), &sb), 0);
    ASSERT_TRUE(server.startPipe(dir.file("store"), "krvhost"));
    int fd = connectTo(socketPath());
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
}

}  // namespace
