/// \file
/// One message's translation job as the sidebar started it: what its result is checked and stored against,
/// never read again from the model.
#pragma once

#include <string>

#include "app/whatsapp/history/WhatsAppHistoryRecords.h"
#include "app/whatsapp/overlay/OverlayRequestError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

struct WhatsAppHistoryJob {
    WhatsAppHistoryMessage message;
    std::string session;
    std::string namespaceID;
    std::string target;
    int token = 0;  ///< the job queue's generation when it started
};

/// A job's translation, or why there is none.
using WhatsAppHistoryJobResult = Expected<std::string, OverlayRequestError>;

}  // namespace vexilo::whatsapp
