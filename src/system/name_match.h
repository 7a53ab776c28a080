// Matching and ordering of found names the way a Windows folder search does it.
#pragma once

#include <string>

// True when name matches pattern, where '*' stands for any run of characters
// and '?' for any one; ASCII letters match regardless of case.
bool wildcard_match(const std::string& pattern, const std::string& name);

// The order of names in a listing: ASCII letters compared as upper case,
// byte order breaking ties.
bool listing_order(const std::string& a, const std::string& b);
