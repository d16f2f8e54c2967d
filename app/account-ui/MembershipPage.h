/// \file
/// The membership pages of the account service inside the application: the page a sheet opens, the rule that
/// keeps its web view on the opening origin under "/membership", and the sheet's size.
#pragma once

#include <QRect>
#include <QSize>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace vexilo::accountui {

/// One opening of the membership sheet; two for the same address are different sheets.
struct MembershipPage {
    explicit MembershipPage(QUrl address) : id(QUuid::createUuid()), url(std::move(address)) {}

    QUuid id;
    QUrl url;
};

/// Whether the membership web view may go to `address`: the scheme, host and port of `origin` (a default
/// port counts as absent), and the path "/membership" or below it without dot segments or an encoded "/"
/// or "\", which a decoding server would take out of "/membership".
bool membershipNavigationAllowed(const QUrl& origin, const QUrl& address);

/// The sheet's fixed size on a screen with this visible area; 1060 × 740 without a screen.
QSize membershipSheetSize(std::optional<QRect> visibleArea);

}  // namespace vexilo::accountui
