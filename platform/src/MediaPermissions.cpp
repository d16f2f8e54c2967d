/// \file
/// Media permissions on Linux: the desktop grants every process of the user its devices.
#include "vexilo/platform/MediaPermissions.h"

namespace vexilo::platform {
namespace {

class GrantedMediaPermissions final : public MediaPermissions {
  public:
    QCoro::Task<bool> request(MediaKind) override { co_return true; }
    int status(MediaKind) const override { return kMediaAuthorized; }
};

}  // namespace

MediaPermissions& MediaPermissions::system() {
    static GrantedMediaPermissions permissions;
    return permissions;
}

}  // namespace vexilo::platform
