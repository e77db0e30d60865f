// Keeps each module's kernel object library non-empty while it has few units.
namespace morvane {}
