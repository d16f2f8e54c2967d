#include <gtest/gtest.h>

#include "account/client/PlatformAccount.h"

using vexilo::account::PlatformAccount;

TEST(Endpoint, RefusesEverythingButTheRootOfAnHttpsOrLoopbackOrigin) {
    const char* refused[] = {
        "",                                 // does not parse to anything
        "not a url",                        // does not parse
        "localhost:8787",                   // no host (the text before ":" is taken as the scheme)
        "https://",                         // no host
        "https://user@example.com",         // user name
        "https://user:secret@example.com",  // user name and password
        "https://@example.com",             // empty user information
        "https://example.com?x=1",          // query
        "https://example.com/?",            // empty query
        "https://example.com#top",          // fragment
        "https://example.com/api",          // path
        "https://example.com//",            // path
        "ftp://example.com",                // scheme
        "HTTPS://example.com",              // scheme compared without case folding
        "http://example.com",               // plain http to a host that is not loopback
        "http://127.0.0.2:8787",            // not one of the loopback names
        "http://LOCALHOST:8787",            // host compared without case folding
        "http://localhost:99999",           // port out of range: does not parse
        "http://exa mple.com",              // does not parse
    };
    for (const char* text : refused) {
        const auto result = PlatformAccount::validateEndpoint(text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().code, "insecure_server") << text;
    }
}

TEST(Endpoint, AcceptsHttpsHostsAndTheLoopbackNames) {
    const char* accepted[] = {
        "https://api.example.com", "https://api.example.com/", "https://api.example.com:8443",
        "http://127.0.0.1:8787",   "http://127.0.0.1",         "http://localhost:1",
        "http://localhost:65535/", "http://[::1]:8787",        "http://[::1]",
    };
    for (const char* text : accepted) {
        const auto result = PlatformAccount::validateEndpoint(text);
        EXPECT_TRUE(result) << text;
    }
    EXPECT_EQ(PlatformAccount::validateEndpoint("http://[::1]:9").value().host(), "::1");
}
