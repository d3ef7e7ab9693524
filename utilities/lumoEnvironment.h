#ifndef LUMO_ENVIRONMENT_H
#define LUMO_ENVIRONMENT_H

#include <optional>
#include <string>
#include <vector>

// The program's settings from the environment (most of them test hooks).
// A value counts only when it is written wholly: "12" is an integer, "12ms"
// and "" are none.
namespace lumoEnvironment {

// The text of the variable; none when it is not set (an empty one is set).
std::optional<std::string> text(const char *name);
// A decimal integer (leading blanks and a sign allowed).
std::optional<long> integer(const char *name);
// A floating-point number.
std::optional<double> number(const char *name);
// The integer when it lies in [low, high], else fallback.
long integerIn(const char *name, long low, long high, long fallback);
// The parts of the text between any of the separators, without their
// surrounding blanks; empty parts are left out.
std::vector<std::string> list(const char *name, const std::string &separators);

} // namespace lumoEnvironment

#endif // LUMO_ENVIRONMENT_H
