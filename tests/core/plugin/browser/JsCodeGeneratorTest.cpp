/*
 * Checks the scripts that JsCodeGenerator builds for the web page, and the text handling beneath
 * them. A path is escaped for a single-quoted literal, wrapped in a querySelector or evaluate
 * expression according to its type, and placed in a script template. Whole scripts are compared
 * character for character with raw string literals, so indentation, blank lines and the unfinished
 * last line are part of the expectation. The smaller tests cover the escaping, the lookup
 * expression and the guess of the path type separately, which helps to tell a template change from
 * a change in those steps.
 */
#include "plugin/browser/JsCodeGenerator.h"

#include "common/Failure.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// clang-format off
const std::string kWaitGolden = R"js(  (function(){
    const startTime = Date.now();
    const timeout = 3 * 1000;
    
    function checkElement() {
      const element = document.querySelector('#late');
      if (element) {
        return true;
      }
      
      if (Date.now() - startTime > timeout) {
        return false;
      }
      
      return new Promise(resolve => {
        setTimeout(() => resolve(checkElement()), 100);
      });
    }
    
    return checkElement();
  })();
  )js";

// The path is given as //button[@id='go'], and its quotes appear here as \' because they sit
// inside a single-quoted script literal. Without waiting, the script ends with a plain return
// true.
const std::string kClickGolden = R"js(  (function() {
    const element = document.evaluate('//button[@id=\'go\']', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    if (!element) {
      throw new Error('Element not found');
    }
    
    // 创建并触发鼠标事件以模拟真实点击
    const mouseEvent = new MouseEvent('click', {
      view: window,
      bubbles: true,
      cancelable: true,
      composed: true
    });
    
    // 先执行focus()确保元素可交互（如表单元素）
    element.focus();
    // 触发点击事件
    element.dispatchEvent(mouseEvent);
    
    // 如果元素是链接或按钮，确保默认行为也被执行
    if (element.tagName === 'A' || element.tagName === 'BUTTON') {
      element.click();
    }
      return true;
      })();
  )js";

// Same click as above, but the result is a promise. Every 100 ms the script adds 100 to elapsed
// and looks for running requests, so it rejects at the 50th tick, when elapsed reaches 5000.
// Idleness is tested before the limit, so requests that have finished by that tick still resolve.
// A counter the page does not define counts as idle.
const std::string kClickAjaxGolden = R"js(  (function() {
    const element = document.querySelector('#late');
    if (!element) {
      throw new Error('Element not found');
    }
    
    // 创建并触发鼠标事件以模拟真实点击
    const mouseEvent = new MouseEvent('click', {
      view: window,
      bubbles: true,
      cancelable: true,
      composed: true
    });
    
    // 先执行focus()确保元素可交互（如表单元素）
    element.focus();
    // 触发点击事件
    element.dispatchEvent(mouseEvent);
    
    // 如果元素是链接或按钮，确保默认行为也被执行
    if (element.tagName === 'A' || element.tagName === 'BUTTON') {
      element.click();
    }
      
    // 等待AJAX请求完成
    return new Promise((resolve, reject) => {
      const checkInterval = 100;
      const timeout = 5000;
      let elapsed = 0;
      
      // 检查jQuery的AJAX状态（如果使用jQuery）
      const checkJQuery = () => {
        if (typeof jQuery !== 'undefined' && jQuery.active) {
          return jQuery.active > 0;
        }
        return false;
      };
      
      // 检查原生Fetch请求
      const checkFetch = () => {
        if (typeof window.__fetchActiveCount === 'number') {
          return window.__fetchActiveCount > 0;
        }
        return false;
      };
      
      // 检查XMLHttpRequest
      const checkXHR = () => {
        if (typeof window.__xhrActiveCount === 'number') {
          return window.__xhrActiveCount > 0;
        }
        return false;
      };
      
      const intervalId = setInterval(() => {
        elapsed += checkInterval;
        
        const isJQueryActive = checkJQuery();
        const isFetchActive = checkFetch();
        const isXHRActive = checkXHR();
        
        if (!isJQueryActive && !isFetchActive && !isXHRActive) {
          clearInterval(intervalId);
          resolve(true);
        } else if (elapsed >= timeout) {
          clearInterval(intervalId);
          reject(new Error('等待AJAX请求超时'));
        }
      }, checkInterval);
    });
      })();
  )js";

// Form fields are read through value, editable elements as HTML and everything else as plain text.
// A missing element throws, so it cannot be mistaken for an empty value.
const std::string kGetGolden = R"js(    (function() {
      const element = document.querySelector('textarea.note');
      if (!element) {
        throw new Error('Element not found');
      }
      
      // 根据元素类型获取值
      if (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.tagName === 'SELECT') {
        return element.value;
      } else if (element.isContentEditable) {
        return element.innerHTML;
      } else {
        return element.textContent;
      }
    })();
    )js";

const std::string kSetGolden = R"js(      (function() {
        const element = document.querySelector('#late');
        if (!element) {
          throw new Error('Element not found');
        }
        
        // 根据元素类型设置值
        if (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA') {
          element.value = 'it\'s \\ a\nline';
          // 触发相关事件以确保框架能监听到变化
          element.dispatchEvent(new Event('input', { bubbles: true }));
          element.dispatchEvent(new Event('change', { bubbles: true }));
        } else if (element.isContentEditable) {
          element.innerHTML = 'it\'s \\ a\nline';
          element.dispatchEvent(new Event('input', { bubbles: true }));
        } else {
          element.textContent = 'it\'s \\ a\nline';
        }
        
        return true;
      })();
      )js";

// The last line holds only four blanks and no line break. An editor that trims trailing blanks
// would break the comparison for this and the other goldens.
const std::string kScrapeGolden = R"js(    (function(){
      return (document.querySelector('#late').outerHTML);
    })();
    )js";
// clang-format on

} // namespace

TEST(JsCodeGenerator, genWaitingElementCode_matchesGolden)
{
    // The 3 is written into the script as 3 * 1000 milliseconds. The script looks for the element
    // before it tests the time, so the page is examined at least once whatever the limit, and then
    // again every 100 ms.
    EXPECT_EQ(JsCodeGenerator::genWaitingElementCode("#late", WebElementPathType::typeSelector, 3), kWaitGolden);
}

TEST(JsCodeGenerator, genClickElementCode_withoutAjax_matchesGoldenWithEscapedXPath)
{
    EXPECT_EQ(JsCodeGenerator::genClickElementCode("//button[@id='go']", WebElementPathType::typeXPath, false),
        kClickGolden);
}

TEST(JsCodeGenerator, genClickElementCode_waitingForAjax_matchesGolden)
{
    EXPECT_EQ(JsCodeGenerator::genClickElementCode("#late", WebElementPathType::typeSelector, true),
        kClickAjaxGolden);
}

TEST(JsCodeGenerator, genGetElementValueCode_matchesGolden)
{
    EXPECT_EQ(JsCodeGenerator::genGetElementValueCode("textarea.note", WebElementPathType::typeSelector),
        kGetGolden);
}

TEST(JsCodeGenerator, genSetElementValueCode_escapesValueInEveryBranch)
{
    EXPECT_EQ(JsCodeGenerator::genSetElementValueCode("#late", WebElementPathType::typeSelector,
                  "it's \\ a\nline"),
        kSetGolden);
}

TEST(JsCodeGenerator, genContentScrapingCode_readsThePropertyOfEachContentType)
{
    EXPECT_EQ(JsCodeGenerator::genContentScrapingCode(HtmlContentType::outerHtml, "#late",
                  WebElementPathType::typeSelector),
        kScrapeGolden);
    // Only the property name differs between the rows: innerHTML, textContent or outerHTML.
    const struct {
        HtmlContentType type;
        const char* expected;
    } rows[] = {
        {HtmlContentType::innerHtml, "      return (document.querySelector('p').innerHTML);"},
        {HtmlContentType::text, "      return (document.querySelector('p').textContent);"},
        {HtmlContentType::outerHtml, "      return (document.querySelector('p').outerHTML);"},
    };
    for (const auto& row : rows) {
        const std::string code = JsCodeGenerator::genContentScrapingCode(row.type, "p",
            WebElementPathType::typeSelector);
        // The appended line break makes the match reach the end of the line, so nothing may follow
        // the semicolon.
        EXPECT_NE(code.find(std::string(row.expected) + "\n"), std::string::npos) << code;
    }
}

TEST(JsCodeGenerator, getSelectorString_byPathType)
{
    EXPECT_EQ(JsCodeGenerator::_getSelectorString("div.item > a", WebElementPathType::typeSelector),
        "document.querySelector('div.item > a')");
    // An XPath has no querySelector form, so it goes through document.evaluate, and
    // singleNodeValue gives the first match in document order, or null when nothing matches.
    EXPECT_EQ(JsCodeGenerator::_getSelectorString("//a[text()='x']", WebElementPathType::typeXPath),
        "document.evaluate('//a[text()=\\'x\\']', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
        ".singleNodeValue");
}

TEST(JsCodeGenerator, escapeForSingleQuotes_keepsEveryTextInsideTheLiteral)
{
    // The text a\' has to become a\\\', with backslash and quote each escaped once. Escaping
    // quotes first and backslashes afterwards would give a\\\\' instead, whose bare quote ends the
    // literal early. The < of an end tag or comment start is written as \x3C, so an HTML parser
    // does not see it inside a script element.
    const struct {
        const char* name;
        // A std::string instead of a plain pointer, because one row contains a NUL; its length of
        // 4 is passed explicitly so that the text does not stop after the first character.
        std::string text;
        std::string expected;
    } rows[] = {
        {"plain", "div > p.a", "div > p.a"},
        {"double quote untouched", "input[name=\"q\"]", "input[name=\"q\"]"},
        {"single quote", "a'b", "a\\'b"},
        {"backslash before quote", "a\\'", "a\\\\\\'"},
        {"line breaks", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"other controls", std::string("a\0b\x1f", 4), "a\\x00b\\x1F"},
        {"line separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"script end tag", "</script><!--", "\\x3C/script>\\x3C!--"},
        {"chinese kept", "标题'", "标题\\'"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JsCodeGenerator::escapeForSingleQuotes(row.text), row.expected) << row.name;
}

TEST(JsCodeGenerator, detectHtmlPathType_byPathText)
{
    // Several rows form pairs that differ in one detail. a[@href] is XPath because of the @, while
    // input[name] is a selector. not followed by a bracket is XPath inside p[not (b)], but a
    // selector in li:not(.x), where a colon precedes it. Blanks before the path, or between a
    // function name and its bracket, must not change the answer.
    const struct {
        const char* name;
        const char* path;
        WebElementPathType expected;
    } rows[] = {
        {"double slash", "//div[1]", WebElementPathType::typeXPath},
        {"single slash after blanks", "  /html/body", WebElementPathType::typeXPath},
        {"axis", "div/following-sibling::p", WebElementPathType::typeXPath},
        {"attribute predicate", "a[@href]", WebElementPathType::typeXPath},
        {"text function", "td[text()='x']", WebElementPathType::typeXPath},
        {"contains with blank", "a[contains (., 'x')]", WebElementPathType::typeXPath},
        {"tag class child", "div.list > li", WebElementPathType::typeSelector},
        {"attribute selector", "input[name]", WebElementPathType::typeSelector},
        {"id", "#main", WebElementPathType::typeSelector},
        {"not function", "p[not (b)]", WebElementPathType::typeXPath},
        {"css pseudo class not", "li:not(.x) > a", WebElementPathType::typeSelector},
    };
    for (const auto& row : rows)
        EXPECT_EQ(detectHtmlPathType(row.path), row.expected) << row.name;
}

TEST(JsCodeGenerator, detectHtmlPathType_blankPath_fails)
{
    // The empty text and texts of blanks, tabs or line breaks must fail alike instead of being
    // given a type.
    for (const char* path : {"", "   ", "\t\n"}) {
        try {
            detectHtmlPathType(path);
            // FAIL records the failure and returns from the test, so by default the catch below
            // does not swallow it; the remaining paths are then not tried.
            FAIL() << "no failure for '" << path << "'";
        } catch (const Failure& failure) {
            // The executor test expects this same text for a blank elementPath, so changing the
            // message affects both tests.
            EXPECT_EQ(failure.text(), "Path cannot be empty");
        }
    }
}
