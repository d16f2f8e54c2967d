/// \file
/// A certificate authority and a server certificate for 127.0.0.1 signed by it, made fresh for each fake
/// server, so clients verify the loopback peer exactly as they verify the real one.
#pragma once

#include <QByteArray>

namespace vexilo::testing {

struct LoopbackCertificates {
    QByteArray authorityPem;  ///< the CA a client trusts
    QByteArray serverPem;     ///< issued by the CA for the IP address 127.0.0.1
    QByteArray serverKeyPem;  ///< the server certificate's private key

    /// New EC P-256 keys, valid from an hour ago for a day. Throws when OpenSSL fails.
    static LoopbackCertificates make();
};

}  // namespace vexilo::testing
