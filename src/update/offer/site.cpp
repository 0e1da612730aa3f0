// Addresses built from the deployment's hosts.
#include "update/offer/site.hpp"

#include "deployment/values.hpp"

namespace update {

std::string download_origin() { return "https://" + std::string(deployment::download_host) + "/"; }

std::string check_address() { return "https://" + std::string(deployment::service_host) + "/api/check"; }

}  // namespace update
