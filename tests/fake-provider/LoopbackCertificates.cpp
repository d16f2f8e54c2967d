/// \file
/// Certificates through OpenSSL's X509 API: a self-signed CA and a leaf with subjectAltName IP:127.0.0.1.
#include "LoopbackCertificates.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace vexilo::testing {
namespace {

// Each alias gets its own stateless lambda deleter that calls the matching OpenSSL free function,
// so every object made below is released on every path, including when check() throws partway
// through.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* value) { Free(value); })>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;

// Turns a failed OpenSSL step into an exception naming the step, for example "making the loopback
// certificates failed: extension".
void check(bool ok, const char* step) {
    if (!ok) {
        throw std::runtime_error(std::string("making the loopback certificates failed: ") + step);
    }
}

// EVP_EC_gen makes a fresh key on the P-256 curve and returns null on failure.
Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

// The context is built without a configuration database and names both issuer and subject, so a
// value such as "hash" can be worked out from the subject's public key. The certificate must
// therefore already carry its key. The extension is appended at the end (-1).
void addExtension(X509* certificate, X509* issuer, int id, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, id, value));
    check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

Certificate newCertificate(const char* commonName, long serial, EVP_PKEY* key) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    // Version fields count from zero, so 2 means an X.509 v3 certificate, which extensions
    // require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour before now to a day after, so a client whose clock runs somewhat behind
    // still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // No issuer name is set here; the caller sets it before signing.
    return certificate;
}

template <class Write>
QByteArray pem(Write write) {
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    // data points into the BIO's own buffer, so the QByteArray must copy it before the BIO is
    // freed when this returns.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

}  // namespace

LoopbackCertificates LoopbackCertificates::make() {
    const Key authorityKey = newKey();
    const Certificate authority = newCertificate("Vexilo loopback test authority", 1, authorityKey.get());
    // Self-signed: the issuer name is its own subject name.
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    // A critical CA:TRUE lets verifiers accept this certificate as the issuer of the server
    // certificate.
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "signing the authority");

    const Key serverKey = newKey();
    const Certificate server = newCertificate("127.0.0.1", 2, serverKey.get());
    // The issuer is the authority's subject name, which is how a verifier links the chain.
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    // The address is a subjectAltName IP entry, because verifiers check IP addresses in URLs
    // against that entry and not against the common name.
    addExtension(server.get(), authority.get(), NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    // Signed with the authority's key, not the server's own.
    check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    return {
        pem([&](BIO* bio) { return PEM_write_bio_X509(bio, authority.get()); }),
        pem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); }),
        pem([&](BIO* bio) {
            // Written without a cipher or passphrase, so the server can load it directly.
            return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
        }),
    };
}

}  // namespace vexilo::testing
