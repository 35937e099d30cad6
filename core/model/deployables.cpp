// The YAML schemas of the three deployable kinds: skills, commands and agents.
#include "core/model/agent.hpp"
#include "core/model/command.hpp"
#include "core/model/skill.hpp"
#include "core/model/yaml_record.hpp"

namespace veltrix::model {
namespace {

const RecordSchema<Skill>& skill_schema() {
  static const RecordSchema<Skill> schema{
      "struct Skill",
      {text_field("name", &Skill::name), text_field("description", &Skill::description),
       optional_text_field("allowed-tools", &Skill::allowed_tools), optional_text_field("model", &Skill::model),
       tags_field(&Skill::tags)},
      &Skill::extra};
  return schema;
}

const RecordSchema<Command>& command_schema() {
  static const RecordSchema<Command> schema{
      "struct Command",
      {text_field("description", &Command::description),
       optional_text_field("allowed-tools", &Command::allowed_tools),
       optional_text_field("model", &Command::model),
       optional_text_field("argument-hint", &Command::argument_hint), tags_field(&Command::tags)},
      &Command::extra};
  return schema;
}

const RecordSchema<Agent>& agent_schema() {
  static const RecordSchema<Agent> schema{
      "struct Agent",
      {text_field("name", &Agent::name), text_field("description", &Agent::description),
       optional_text_field("tools", &Agent::tools), optional_text_field("model", &Agent::model),
       optional_text_field("color", &Agent::color), tags_field(&Agent::tags)},
      &Agent::extra};
  return schema;
}

}  // namespace

std::expected<Skill, std::string> Skill::from_yaml_str(std::string_view text) {
  return read_record(skill_schema(), text);
}
std::expected<std::string, std::string> Skill::to_yaml_string() const { return write_record(skill_schema(), *this); }

std::expected<Command, std::string> Command::from_yaml_str(std::string_view text) {
  return read_record(command_schema(), text);
}
std::expected<std::string, std::string> Command::to_yaml_string() const {
  return write_record(command_schema(), *this);
}

std::expected<Agent, std::string> Agent::from_yaml_str(std::string_view text) {
  return read_record(agent_schema(), text);
}
std::expected<std::string, std::string> Agent::to_yaml_string() const { return write_record(agent_schema(), *this); }

}  // namespace veltrix::model
