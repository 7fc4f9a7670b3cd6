#pragma once

#include <filesystem>
#include <optional>

#include "platform/pet_web_view.h"

namespace moku {

// Whether the web view may go on loading what `action` asks for. The top frame keeps the
// pet's page: documents of the page folder load (another page of the pet, a fragment, a
// reload); a web address the user clicked, or meant for a window of its own, opens in the
// user's browser; everything else is refused without a word. Which frame a load is for is
// known only once its response is in: a load a sub-frame may show goes on until then.
NavigationPolicy navigationPolicy(const NavigationAction& action,
                                  const std::optional<std::filesystem::path>& pageFolder);

// The same rule once the response is in: the top frame shows no document from elsewhere.
NavigationPolicy navigationPolicy(const NavigationResponse& response,
                                  const std::optional<std::filesystem::path>& pageFolder);

}  // namespace moku
