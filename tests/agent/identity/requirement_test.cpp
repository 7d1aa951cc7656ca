/*
 * Checks the requirement language from text to decision, without processes or signatures. Texts go
 * through parseRequirement into a tree of Requirement nodes, which satisfies() or
 * ClientRequirement holds against CodeIdentity values filled in by hand. One group uses the texts
 * the services are built with and varies a good identity one property at a time; the other fixes
 * the grammar: the shape of the tree, accepted spellings, malformed texts, limits and the error
 * wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/code_signing_requirement.hpp"
#include "agent/identity/requirement_evaluator.hpp"
#include "agent/identity/requirement_parser.hpp"
#include "agent/service_endpoints.hpp"

namespace vantorel::agent::identity {
namespace {

// Spelled out here instead of being taken from the code under test; AppTextTree holds both
// constants against the text that codeSigningRequirement produces.
constexpr const char* marker = "1.2.840.113635.100.6.1.9";
constexpr const char* applicationId = "com.apple.application-identifier";

// A client as the store would sign it: anchored, marked leaf, entitlement for the team.
CodeIdentity storeSigned(const std::string& identifier, const std::string& team = "5KD2WX7TMR") {
  CodeIdentity identity;
  identity.identifier = identifier;
  identity.entitlements[applicationId] = team + "." + identifier;
  // The marker stands among other extensions, so it has to be looked up and not assumed to be the
  // only one.
  identity.leafExtensionOids = {"2.5.29.19", "2.5.29.15", marker};
  identity.anchored = true;
  return identity;
}

// Built at the first call and kept, so it does not depend on the order in which static objects of
// different files are initialized.
const std::string& appText() {
  static const std::string text = codeSigningRequirement(appClientIdentifiers);
  return text;
}

const std::string& widgetsText() {
  static const std::string text = codeSigningRequirement(widgetsClientIdentifiers);
  return text;
}

TEST(ClientRequirement, BothServiceTextsParse) {
  for (const auto& text : {appText(), widgetsText()}) {
    const ClientRequirement requirement(text);
    EXPECT_TRUE(requirement.valid()) << requirement.error();
  }
}

// Apart from the plain rows, each block starts from an identity that would be admitted and spoils
// one property, so a wrong answer points at the clause that was not applied.
TEST(ClientRequirement, ServiceTextsAgainstIdentities) {
  struct Case {
    const char* name;
    CodeIdentity identity;
    bool app;
    bool widgets;
  };
  std::vector<Case> cases;
  cases.push_back({"main app", storeSigned("com.dostrevel.vantorel"), true, false});
  cases.push_back({"menu bar", storeSigned("com.dostrevel.vantorel.menubar"), false, true});
  cases.push_back({"widgets", storeSigned("com.dostrevel.vantorel.macwidgets"), false, true});
  cases.push_back(
      {"the agent's own identifier", storeSigned("com.dostrevel.vantorel.sensors"), false, false});
  {
    CodeIdentity identity = storeSigned("com.dostrevel.vantorel");
    identity.anchored = false;
    cases.push_back({"not anchored", identity, false, false});
  }
  {
    CodeIdentity identity = storeSigned("com.dostrevel.vantorel.menubar");
    identity.leafExtensionOids.erase(marker);
    cases.push_back({"leaf without the marker", identity, false, false});
  }
  cases.push_back(
      {"other team", storeSigned("com.dostrevel.vantorel", "AAAAAAAAAA"), false, false});
  cases.push_back(
      {"identifier differs in case", storeSigned("com.dostrevel.Vantorel"), false, false});
  cases.push_back(
      {"identifier with a suffix", storeSigned("com.dostrevel.vantorel.x"), false, false});
  {
    CodeIdentity identity = storeSigned("com.dostrevel.vantorel");
    identity.entitlements.clear();
    cases.push_back({"no entitlements", identity, false, false});
  }
  {
    // Each identifier's entitlement must come from its own clause: the menu bar's
    // identifier with the widgets' entitlement satisfies neither clause whole.
    CodeIdentity identity = storeSigned("com.dostrevel.vantorel.menubar");
    identity.entitlements[applicationId] = "5KD2WX7TMR.com.dostrevel.vantorel.macwidgets";
    cases.push_back({"entitlement of another allowed identifier", identity, false, false});
  }
  {
    CodeIdentity identity = storeSigned("com.dostrevel.vantorel");
    // Requirements ask for what must be there and do not forbid more: additions leave the answer
    // as it was.
    identity.entitlements["com.apple.security.app-sandbox"] = "true";
    identity.leafExtensionOids.insert("1.2.3.4");
    cases.push_back({"extra entitlements and extensions", identity, true, false});
  }
  {
    CodeIdentity identity = storeSigned("com.dostrevel.vantorel");
    // One identifier starts with the marker and goes on, the other is a leading part of it. Only a
    // comparison of the whole string refuses both.
    identity.leafExtensionOids = {"1.2.840.113635.100.6.1.90", "1.2.840.113635.100.6.1"};
    cases.push_back({"only neighbouring extension identifiers", identity, false, false});
  }

  const ClientRequirement app(appText());
  const ClientRequirement widgets(widgetsText());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app.admits(c.identity), c.app);
    EXPECT_EQ(widgets.admits(c.identity), c.widgets);
  }
}

TEST(ClientRequirement, TextThatDoesNotParseAdmitsNobody) {
  // Everything before the stray parenthesis is a complete requirement that admits this identity,
  // so a parser that stopped at the first valid part would let it in.
  const ClientRequirement broken(appText() + ")");
  EXPECT_FALSE(broken.valid());
  EXPECT_FALSE(broken.error().empty());
  EXPECT_FALSE(broken.admits(storeSigned("com.dostrevel.vantorel")));
}

TEST(RequirementParser, AppTextTree) {
  const auto parsed = parseRequirement(appText());
  ASSERT_TRUE(parsed.requirement) << parsed.error;
  // Nested AllOf nodes follow the grouping of the text and are not merged into one list. With a
  // single app identifier there is no AnyOf level; a second one would change this tree.
  const Requirement expected{AllOf{{
      Requirement{AnchorGeneric{}},
      Requirement{AllOf{{
          Requirement{IdentifierIs{"com.dostrevel.vantorel"}},
          Requirement{AllOf{{
              Requirement{LeafFieldExists{marker}},
              Requirement{EntitlementIs{applicationId, "5KD2WX7TMR.com.dostrevel.vantorel"}},
          }}},
      }}},
  }}};
  EXPECT_EQ(*parsed.requirement, expected);
}

TEST(RequirementParser, AndBindsTighterThanOr) {
  const auto parsed =
      parseRequirement(R"(identifier "a" or identifier "b" and anchor apple generic)");
  ASSERT_TRUE(parsed.requirement) << parsed.error;
  // Read as: a, or else b together with the anchor.
  const Requirement expected{AnyOf{{
      Requirement{IdentifierIs{"a"}},
      Requirement{AllOf{{Requirement{IdentifierIs{"b"}}, Requirement{AnchorGeneric{}}}}},
  }}};
  EXPECT_EQ(*parsed.requirement, expected);

  // Both identities rely on the anchored flag being false by default. The second one decides the
  // matter: grouped as "(a or b) and anchor" the text would refuse an unanchored "a".
  CodeIdentity unanchoredB;
  unanchoredB.identifier = "b";
  EXPECT_FALSE(satisfies(*parsed.requirement, unanchoredB));
  CodeIdentity unanchoredA;
  unanchoredA.identifier = "a";
  EXPECT_TRUE(satisfies(*parsed.requirement, unanchoredA));
}

TEST(RequirementParser, AcceptedSpellings) {
  struct Case {
    const char* text;
    Requirement expected;
  };
  // Parentheses leave no node of their own, an empty entitlement value is a value, and a lone 0 is
  // a valid part of a field number although 02 is refused further down.
  const Case cases[] = {
      {R"(identifier = "x")", Requirement{IdentifierIs{"x"}}},
      {"\t( ( anchor apple generic ) )\n", Requirement{AnchorGeneric{}}},
      // Backslash escapes the next byte inside a string.
      {R"(identifier "a\"b\\c")", Requirement{IdentifierIs{"a\"b\\c"}}},
      {R"(entitlement["k"]="")", Requirement{EntitlementIs{"k", ""}}},
      {"certificate leaf[field.0.9] exists", Requirement{LeafFieldExists{"0.9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseRequirement(c.text);
    ASSERT_TRUE(parsed.requirement) << parsed.error;
    EXPECT_EQ(*parsed.requirement, c.expected);
  }
}

TEST(RequirementParser, RefusesMalformedTexts) {
  // One level over the limit; NestingUpToTheLimitParses covers the last depth that is allowed.
  const std::string deep = std::string(maxRequirementDepth + 1, '(') + "anchor apple generic" +
                           std::string(maxRequirementDepth + 1, ')');
  // The quoted value alone is as long as the limit, so the keyword, space and quotes put the whole
  // text 13 characters over it.
  const std::string tooLong = "identifier \"" + std::string(maxRequirementLength, 'a') + "\"";
  // The last entry needs its explicit length of 15: built from the literal alone, the string would
  // stop at the NUL and be the valid 14-character text before it.
  const std::vector<std::string> texts = {
      "",
      "   ",
      "anchor apple",
      "anchor apple generic and",
      "anchor apple generic or",
      "and anchor apple generic",
      "anchor apple generic identifier \"x\"",  // no operator between terms
      "Anchor apple generic",                   // keywords are case-sensitive
      "anchor apple generic AND identifier \"x\"",
      "identifier com.example",  // unquoted value
      "identifier \"x",
      "identifier \"x\\",
      "(identifier \"x\"",
      "identifier \"x\")",
      "()",
      "certificate leaf[field.1] exists",
      "certificate leaf[field.1.02] exists",
      "certificate leaf[field.1..2] exists",
      "certificate leaf[field.1.2.] exists",
      "certificate leaf[subject.CN] exists",
      "certificate leaf[field.1.2]",
      "certificate root[field.1.2] exists",
      "entitlement[\"k\"] \"v\"",
      "entitlement[k] = \"v\"",
      "entitlement[\"k\"] = v",
      "identifier \"x\" & anchor apple generic",
      "! identifier \"x\"",
      deep,
      tooLong,
      std::string("identifier \"x\"\0", 15),
  };
  for (const auto& text : texts) {
    // Cut to 80 characters because the entries for depth and length would otherwise fill the
    // output.
    SCOPED_TRACE(text.substr(0, 80));
    const auto parsed = parseRequirement(text);
    EXPECT_FALSE(parsed.requirement);
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(RequirementParser, NestingUpToTheLimitParses) {
  const std::string text = std::string(maxRequirementDepth, '(') + "anchor apple generic" +
                           std::string(maxRequirementDepth, ')');
  const auto parsed = parseRequirement(text);
  ASSERT_TRUE(parsed.requirement) << parsed.error;
  EXPECT_EQ(*parsed.requirement, Requirement{AnchorGeneric{}});
}

TEST(RequirementParser, ErrorNamesTheOffset) {
  // Offsets count from zero and point at the start of the word that did not fit, not at the letter
  // that differs: "anchor " is 7 characters and "apple " 6, which gives 13.
  const auto parsed = parseRequirement("anchor apple generik");
  EXPECT_EQ(parsed.error, "at offset 13: expected \"generic\"");
}

}  // namespace
}  // namespace vantorel::agent::identity
