#pragma once

// A fixed minisign key pair made once for the fuzz targets (its secret half was thrown away), the
// data it signed and two signatures of it: pre-hashed ("ED") and plain ("Ed").

#include <string_view>

namespace kivo::fuzz {

inline constexpr std::string_view MINISIGN_PUBLIC_KEY_FILE =
    "untrusted comment: minisign public key 368FAE1E82D8199F\n"
    "RWSfGdiCHq6PNs2auBZEv5E4b+jPhnB32WUOZNafuLXL5GaqWpG30/mq\n";
inline constexpr std::string_view MINISIGN_DATA = "kivo fuzz release archive stand-in\n";
inline constexpr std::string_view MINISIGN_PREHASHED_SIGNATURE_FILE =
    "untrusted comment: signature from minisign secret key\n"
    "RUSfGdiCHq6PNt3CfZr+QGwB2vCV6FMKlPMN2O6uzBifuPZQwdM73gvMr9E9aMd7Kndd4hg1Oit+"
    "pMCEu2PgxcDTElopge9f8AY=\n"
    "trusted comment: timestamp:1700000000\tfile:kivo-0.4.35.tar.gz\thashed\n"
    "shtbjzf/yYWkW9Eq4ZdOGU+wOyX+5jeTBMj9LGb6ji78pL0Sx9Ec2MxOS8P4PNvkdOv8rQLABrHc6ufm54GXBg==\n";
inline constexpr std::string_view MINISIGN_LEGACY_SIGNATURE_FILE =
    "untrusted comment: signature from minisign secret key\n"
    "RWSfGdiCHq6PNkR5Fv93KUlw6bp+sonJ30LonboyID4BX4bGKvE6aTnJ++U4XhuJoHypTpG8/OdxIWPE/"
    "SqnqZ3NoaMYajn6Qww=\n"
    "trusted comment: legacy release\n"
    "zUzqgTdbpgv/xzS1PDc3Ms9qFtmNF8a0xtcvTNZJK/K51A6bZB/8/jfIbN+7npeX+wR1H1fkl6TnSYFsvjzmBg==\n";

}  // namespace kivo::fuzz
