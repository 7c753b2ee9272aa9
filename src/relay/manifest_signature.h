// The release manifest's detached signature: a compact JSON Web Signature, RS256 only, whose payload
// names the SHA-256 of the manifest bytes, checked against the RSA public keys built into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "relay/build_settings.h"

namespace relay {

// A key text holding this anywhere counts as holding no key, so an unconfigured build trusts nothing.
inline constexpr std::string_view kUpdateKeyPlaceholder = "PLACEHOLDER-NOT-A-REAL-KEY";
inline constexpr std::string_view kNoUpdateKeyMessage = "程序未内置更新签名公钥（仍是占位符）——打包前须放入服务器公钥";

// Each "PUBLIC KEY" PEM block of the text, begin marker to end marker, in order. Errors: the no-key
// message for the placeholder, "内置公钥文件里没有可用的 PEM 块" when no block is found.
Result<std::vector<std::string>> trusted_public_keys(std::string_view key_text = build::kUpdatePublicKeys);

// Checks the token against one PEM key and its manifest_sha256 against the manifest bytes. Errors:
// "清单签名公钥无效: {}", "清单签名验证失败: {}", "清单签名里没有 manifest_sha256",
// "清单内容与签名不符（可能被篡改）".
Status verify_manifest_with_key(std::string_view manifest, std::string_view signature, std::string_view key_pem);

// Success under the first trusted key that accepts; else the key list's error or the last key's error.
Status verify_signed_manifest(std::string_view manifest, std::string_view signature,
                              std::string_view key_text = build::kUpdatePublicKeys);

}  // namespace relay
