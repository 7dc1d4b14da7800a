// TPair<A, B>: two values kept together, such as an option's value text and its label.
#pragma once

// A plain record: members are copied and compared as they are. Used as a map value and as an array element.
template <typename A, typename B>
struct TPair {
    TPair() = default;
    TPair(const A& a, const B& b) : first(a), second(b) {}

    bool operator==(const TPair& other) const { return first == other.first && second == other.second; }

    A first{};
    B second{};
};
