#include "config/grants.h"

namespace kivo {

PageGrants build_page_grants() { return {}; }

}  // namespace kivo
