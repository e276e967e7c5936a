#pragma once

// Descriptors 0, 1 and 2 are standard input, output and error to everything the program
// calls. Started with one of them closed (`>&-`, a careless service manager), the next file
// or socket the program opens would take its number: the server port would become "standard
// output", and the request lines would be written into it. So the program fills any that is
// closed with /dev/null before it opens anything else.
namespace standarddescriptors {

// Opens /dev/null on every one of 0, 1 and 2 that is closed. False when one stays closed
// (no /dev/null to open); the program must not go on then.
bool OpenMissing();

} // namespace standarddescriptors
