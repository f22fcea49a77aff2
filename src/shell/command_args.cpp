/*
 * Reads typed arguments of a command call from its JSON args object, and builds the error texts
 * for a missing key or a wrong type. Required getters turn a failed lookup into a missing-key
 * error, while optional_string_arg treats absence and JSON null alike as no value. Every error
 * goes through invalid_args_text, so each one names the key and the command in one shared prefix.
 */
#include "shell/command_args.h"

#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using nlohmann::json;

// What the JSON value is, for a type mismatch: kind and value, as in `string "yes"`.
std::string describe_value(const json& value) {
  // Text that is not UTF-8 is replaced rather than thrown, so describing a bad string value cannot
  // fail.
  auto text = [&] { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + text() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + text() + "`";
    case json::value_t::number_float:
      return "floating point `" + text() + "`";
    case json::value_t::string:
      return "string " + text();
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

std::string type_error(const CommandCall& call, std::string_view key, const json& value,
                       std::string_view expected) {
  // For key "path" holding 5 on command "open": "invalid args `path` for command `open`: invalid
  // type: integer `5`, expected a string".
  return invalid_args_text(
      call, key, "invalid type: " + describe_value(value) + ", expected " + std::string(expected));
}

}  // namespace

std::string invalid_args_text(const CommandCall& call, std::string_view key,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command() +
         "`: " + std::string(reason);
}

std::string missing_arg_text(const CommandCall& call, std::string_view key) {
  // The key appears twice, once in the prefix and once in the reason, and the reason's command
  // carries no backticks.
  return invalid_args_text(
      call, key, "command " + call.command() + " missing required key " + std::string(key));
}

const json* find_command_arg(const CommandCall& call, std::string_view key) {
  const json& args = call.args();
  // An array, string or null args value has no keys, so every lookup in it finds nothing.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  // The pointer refers into the call's args and is valid only while they are.
  return it == args.end() ? nullptr : &*it;
}

std::expected<const json*, std::string> required_command_arg(const CommandCall& call,
                                                             std::string_view key) {
  if (const json* value = find_command_arg(call, key)) return value;
  return std::unexpected(missing_arg_text(call, key));
}

std::expected<std::string, std::string> command_string_arg(const CommandCall& call,
                                                           std::string_view key) {
  auto value = required_command_arg(call, key);
  if (!value) return std::unexpected(value.error());
  // A present key of another type, null included, is a type error rather than a missing key.
  if (!(*value)->is_string()) return std::unexpected(type_error(call, key, **value, "a string"));
  return (*value)->get<std::string>();
}

std::expected<bool, std::string> command_bool_arg(const CommandCall& call, std::string_view key) {
  auto value = required_command_arg(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(type_error(call, key, **value, "a boolean"));
  return (*value)->get<bool>();
}

std::expected<std::optional<std::string>, std::string> optional_string_arg(const CommandCall& call,
                                                                           std::string_view key) {
  const json* value = find_command_arg(call, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(type_error(call, key, *value, "a string"));
  return value->get<std::string>();
}

}  // namespace kivo
