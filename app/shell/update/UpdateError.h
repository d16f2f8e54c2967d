/// \file
/// What stops an update check or installation: the updater's own errors with their texts, or an error of
/// another kind (network, decoding, file, key) that carries its own text.
#pragma once

#include <QString>
#include <variant>

namespace vexilo::shell {

class UpdateError {
  public:
    enum class Kind {
        installer,         ///< the privileged installer run failed; message() says how
        invalidSignature,  ///< the feed's signature does not verify
        invalidPackage,    ///< the release or its package fails the checks
        unavailable,       ///< the feed or package could not be fetched as required
    };

    /// unavailable; only for holders that need a default value (Expected<void, ...>).
    UpdateError() = default;
    UpdateError(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
    static UpdateError installer(QString message);

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    /// The text the user sees.
    QString errorDescription() const;

    friend bool operator==(const UpdateError&, const UpdateError&) = default;

  private:
    Kind kind_ = Kind::unavailable;
    QString message_;
};

class UpdateFailure {
  public:
    UpdateFailure() = default;
    UpdateFailure(UpdateError error) : reason_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    UpdateFailure(UpdateError::Kind kind)
        : reason_(UpdateError(kind)) {}  // NOLINT(google-explicit-constructor)
    /// An error of another kind, described by its own text.
    static UpdateFailure described(QString text);
    /// Data that is not the JSON expected of it (the system's wording).
    static UpdateFailure decoding();

    /// The updater's own error, or nullptr for the other kinds.
    const UpdateError* updateError() const { return std::get_if<UpdateError>(&reason_); }
    /// The text the user sees.
    QString errorDescription() const;

    friend bool operator==(const UpdateFailure&, const UpdateFailure&) = default;

  private:
    struct Described {
        QString text;
        friend bool operator==(const Described&, const Described&) = default;
    };
    explicit UpdateFailure(Described described) : reason_(std::move(described)) {}
    std::variant<UpdateError, Described> reason_;
};

}  // namespace vexilo::shell
